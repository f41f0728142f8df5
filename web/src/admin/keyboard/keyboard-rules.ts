// The rules of the user's own key screen: the listed actions, unsaved changes, doubly assigned
// keys and the rival of a recorded key.
import { PROFILE_MENU_ACTIONS, isProfile } from '../../kit/compat';
import {
  SHORTCUT_ACTIONS,
  actionScope,
  formatKey,
  scopesClash,
  type BindingMap,
} from '../../kit';

export const RESERVED_NAVIGATION_KEYS: readonly string[] = [
  'Tab',
  'Shift+Tab',
  'Enter',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'Backspace',
];

export type KeyGroup = 'Global' | 'Navigation' | 'Billing' | 'Grid' | 'Menu';
export const KEY_GROUPS: readonly KeyGroup[] = ['Global', 'Navigation', 'Billing', 'Grid', 'Menu'];

export interface KeyAction {
  id: string;
  label: string;
  group: KeyGroup;
  typing?: boolean;
}

/** The 36 actions, then the profile's menu actions as "Open …" in the group "Menu". */
export function keyActions(profile: string): KeyAction[] {
  const base: KeyAction[] = SHORTCUT_ACTIONS.map((a) => ({ id: a.id, label: a.label, group: a.group, ...(a.typing ? { typing: true } : {}) }));
  const menu: KeyAction[] = isProfile(profile)
    ? PROFILE_MENU_ACTIONS[profile].map((a) => ({ id: a.id, label: `Open ${a.label}`, group: 'Menu' as const }))
    : [];
  return [...base, ...menu];
}

const keyOf = (map: BindingMap, id: string) => map[id] ?? '';

export function isDirty(actions: readonly KeyAction[], working: BindingMap, current: BindingMap): boolean {
  return actions.some((a) => keyOf(working, a.id) !== keyOf(current, a.id));
}

/** The keys two listed actions hold in clashing scopes, in list order. */
export function doubleKeys(actions: readonly KeyAction[], working: BindingMap): string[] {
  const out: string[] = [];
  actions.forEach((a, i) => {
    const key = keyOf(working, a.id);
    if (!key || out.includes(key)) return;
    const clash = actions.some((b, j) => j !== i && keyOf(working, b.id) === key && scopesClash(actionScope(a.id), actionScope(b.id)));
    if (clash) out.push(key);
  });
  return out;
}

export function doubleKeysWarning(keys: readonly string[]): string {
  return `Some keys are assigned to more than one action: ${keys.map(formatKey).join(', ')}. Only the first matching action will run.`;
}

/** The first other listed action holding `key` in a scope that clashes with the action's. */
export function rivalOf(actions: readonly KeyAction[], working: BindingMap, id: string, key: string): KeyAction | null {
  const scope = actionScope(id);
  return actions.find((a) => a.id !== id && keyOf(working, a.id) === key && scopesClash(scope, actionScope(a.id))) ?? null;
}

/** "Swap keys": the action takes `key`, the rival the action's previous key. */
export function swapKeys(working: BindingMap, id: string, rival: string, key: string): BindingMap {
  return { ...working, [id]: key, [rival]: keyOf(working, id) };
}

/** "Unassign the other": the action takes `key`, the rival none. */
export function unassignOther(working: BindingMap, id: string, rival: string, key: string): BindingMap {
  return { ...working, [id]: key, [rival]: '' };
}
