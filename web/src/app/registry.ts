// The composition root's half of the module registry: each key's screen code, loaded lazily
// the first time one of its tabs renders. A feature registers its screen by adding its key
// here; keys without a screen yet share one placeholder chunk.
import { lazy, type ComponentType } from 'react';
import { buildRegistry, MODULE_INFO } from '../core/modules';

type ScreenLoader = () => Promise<{ default: ComponentType }>;

const SCREENS: Readonly<Record<string, ScreenLoader>> = {};

const placeholder: ScreenLoader = () => import('./PlaceholderScreen');

export const { MODULES, MODULES_BY_KEY } = buildRegistry(MODULE_INFO, (module) =>
  lazy(SCREENS[module.key] ?? placeholder),
);
