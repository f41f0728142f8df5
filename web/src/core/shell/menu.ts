// Menu nodes and the one dispatcher every menu hands a chosen node to.
import { createContext, useContext } from 'react';
import type { ModuleInfo } from '../modules/registry';
import type { OpenFn, WindowLayout } from '../workspace';
import { WINDOW_LAYOUTS } from '../workspace';

export type MenuNodeStatus = 'mapped' | 'partial' | 'missing' | 'native';

export interface MenuNode {
  key: string;
  /** "-" is a separator. */
  label: string;
  module?: string;
  params?: Record<string, unknown>;
  status?: MenuNodeStatus;
  action?: string;
  shortcut?: string;
  note?: string;
  source?: string;
  children?: MenuNode[];
}

/** The tooltip of a menu row. */
export function menuNodeHint(node: Pick<MenuNode, 'status' | 'note'>): string {
  const parts: string[] = [];
  if (node.status === 'missing') parts.push('Not available in Quillmere yet');
  else if (node.status === 'partial') parts.push('Closest Quillmere screen');
  if (node.note) parts.push(node.note);
  return parts.join(' - ');
}

/** What running a node may do; the shell supplies each effect. */
export interface MenuEffects {
  /** Runs a keyboard action as if its key had been pressed. */
  trigger: (action: string) => void;
  refresh: () => void;
  calculator: () => void;
  quit: () => void;
  setLayout: (layout: WindowLayout) => void;
  open: OpenFn;
  modules: Readonly<Record<string, ModuleInfo>>;
}

export const DO_DELAY_MS = 30;

/** Runs one node: its action when it has one (never its module then), else opens its module. */
export function runMenuNode(node: MenuNode, effects: MenuEffects): void {
  const action = node.action;
  if (action) {
    if (action.startsWith('do:')) {
      const id = action.slice(3);
      setTimeout(() => effects.trigger(id), DO_DELAY_MS);
    } else if (action === 'refresh') effects.refresh();
    else if (action === 'calculator') effects.calculator();
    else if (action === 'quit') effects.quit();
    else if (action.startsWith('window:')) {
      const layout = action.slice(7) as WindowLayout;
      if (WINDOW_LAYOUTS.includes(layout)) effects.setLayout(layout);
    }
    return;
  }
  if (node.module && effects.modules[node.module]) effects.open(node.module, node.params);
}

/** A tree filtered for the user: groups stay with at least one entry other than a separator left. */
export function filterMenuTree(
  nodes: readonly MenuNode[],
  modules: Readonly<Record<string, ModuleInfo>>,
  allowed: (module: ModuleInfo) => boolean,
): MenuNode[] {
  const out: MenuNode[] = [];
  for (const node of nodes) {
    if (node.children && node.children.length > 0) {
      const children = filterMenuTree(node.children, modules, allowed);
      if (children.some((child) => child.label !== '-')) out.push({ ...node, children });
      continue;
    }
    const module = node.module ? modules[node.module] : undefined;
    if (node.action || node.label === '-' || !node.module || (module && allowed(module))) out.push(node);
  }
  return out;
}

const MenuActionContext = createContext<(node: MenuNode) => void>(() => {});
export const MenuActionProvider = MenuActionContext.Provider;

/** The shell's dispatcher: a function that runs one menu node. */
export function useMenuAction(): (node: MenuNode) => void {
  return useContext(MenuActionContext);
}

/** The first letters of the first two words of a name, upper-cased; "?" without a name. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const text = words.map((w) => w.charAt(0)).join('').toUpperCase();
  return text || '?';
}

export const SIDEBAR_KEY = 'qv.sidebar';

/**
 * How many top entries the header bar shows: all when they fit; otherwise, from the left,
 * while the running width plus the next entry plus 76 px stays within the bar; at least one.
 */
export function headerFit(widths: readonly number[], barWidth: number): number {
  const total = widths.reduce((sum, w) => sum + w, 0);
  if (total <= barWidth) return widths.length;
  let shown = 0;
  let running = 0;
  while (shown < widths.length && running + (widths[shown] ?? 0) + 76 <= barWidth) {
    running += widths[shown] ?? 0;
    shown += 1;
  }
  return Math.max(1, Math.min(shown, widths.length));
}

export interface LevelBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Keeps a drop-down level inside the window, 4 px from its edges: a first level moves left to
 * the window's edge, a sub-level to the left of its parent row; either moves up when needed.
 */
export function clampLevel(
  box: LevelBox,
  win: { width: number; height: number },
  parentRowLeft: number | null,
): { left: number; top: number; maxHeight: number } {
  let { left, top } = box;
  if (left + box.width > win.width - 4) {
    left = parentRowLeft === null ? Math.max(4, win.width - box.width - 4) : Math.max(4, parentRowLeft - box.width);
  }
  if (top + box.height > win.height - 4) top = Math.max(4, win.height - box.height - 4);
  return { left, top, maxHeight: win.height - 8 };
}
