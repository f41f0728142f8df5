// What the shell reads of the compatibility profile. The compatibility provider supplies the
// real value; without it every reader gets the native default.
import { createContext, useContext } from 'react';
import type { MenuNode } from './menu';

export type MenuStyle = 'easy' | 'full';

/** A keyboard profile's action that opens a screen. */
export interface ProfileMenuAction {
  id: string;
  module: string;
  params?: Record<string, unknown>;
}

export interface CompatProfileRecord {
  base_software?: string | null;
  effective?: Record<string, string> | null;
  [member: string]: unknown;
}

export interface CompatValue {
  profile: CompatProfileRecord;
  src: (component: string) => string;
  /** The header menu tree; empty for the native navigation profile. */
  menu: MenuNode[];
  /** The native side tree in the current menu style. */
  sideMenu: MenuNode[];
  term: (key: string, fallback: string) => string;
  menuActions: ProfileMenuAction[];
  reloadMenu: () => void;
  menuStyle: MenuStyle;
  setMenuStyle: (style: MenuStyle) => void;
}

export const NATIVE_PROFILE_KEY = 'quillmere';

const nothing = () => {};

export const NATIVE_COMPAT: CompatValue = {
  profile: { base_software: NATIVE_PROFILE_KEY, effective: {} },
  src: () => NATIVE_PROFILE_KEY,
  menu: [],
  sideMenu: [],
  term: (_key, fallback) => fallback,
  menuActions: [],
  reloadMenu: nothing,
  menuStyle: 'full',
  setMenuStyle: nothing,
};

export const CompatContext = createContext<CompatValue>(NATIVE_COMPAT);

export function useCompat(): CompatValue {
  return useContext(CompatContext);
}
