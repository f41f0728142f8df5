import type { ComponentType } from 'react';
import type { ModuleInfo } from './registry';

export * from './registry';
export * from './nav';
export { Sidebar } from './Sidebar';
export type { SidebarProps } from './Sidebar';

/** A registry entry with its screen; the screen reads its tab through `useTab`. */
export interface ModuleDescriptor extends ModuleInfo {
  component: ComponentType;
}

export type ModulesByKey = Readonly<Record<string, ModuleDescriptor>>;

/** The registry in order and by key, from the module data and each key's screen. */
export function buildRegistry(
  info: readonly ModuleInfo[],
  screenOf: (module: ModuleInfo) => ComponentType,
): { MODULES: readonly ModuleDescriptor[]; MODULES_BY_KEY: ModulesByKey } {
  const MODULES = info.map((module) => ({ ...module, component: screenOf(module) }));
  const MODULES_BY_KEY: Record<string, ModuleDescriptor> = {};
  for (const module of MODULES) MODULES_BY_KEY[module.key] = module;
  return { MODULES, MODULES_BY_KEY };
}
