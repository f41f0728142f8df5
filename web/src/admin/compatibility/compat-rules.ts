// The rules of the UI & Compatibility screen: the experience value a choice makes, the company
// keys of a profile and what their save sends, the menu entries and their order placeholders,
// the catalogue summary and the import message.
import type { MenuNode } from '../../core/shell';
import { PROFILE_LABELS, PROFILE_MENU_ACTIONS, isProfile } from '../../kit/compat';
import { flattenMenu } from '../../kit/menus';
import {
  NATIVE_PROFILE,
  SHORTCUT_ACTIONS,
  actionScope,
  formatKey,
  profileDefaultKeys,
  shortcutConflicts,
  type BindingMap,
  type ScopeClass,
} from '../../kit';

export interface CompatProfile {
  base_software: string;
  coverage: 'native' | 'full';
  components: Record<string, string>;
}

export interface ExperienceConfig {
  softwares: Array<{ key: string; label: string }>;
  company: CompatProfile | null;
  branches: Array<CompatProfile & { branch_id: number }>;
  users: Array<CompatProfile & { user_id: number }>;
}

export interface CompatMenuEntry {
  menu_key: string;
  hidden: boolean;
  label: string | null;
  sort: number | null;
}

/** What choosing a profile sets. */
export function profileFor(key: string): CompatProfile {
  return { base_software: key, coverage: key === NATIVE_PROFILE ? 'native' : 'full', components: {} };
}

/** A stored record with its defaults: a missing one, or missing components, is the native profile. */
export function withDefaults(value: Partial<CompatProfile> | null | undefined): CompatProfile {
  if (!value || typeof value.base_software !== 'string') return profileFor(NATIVE_PROFILE);
  return { ...profileFor(value.base_software), components: value.components && typeof value.components === 'object' ? value.components : {} };
}

export function profileLabel(key: string): string {
  return isProfile(key) ? PROFILE_LABELS[key] : key;
}

export const SAME_TEXT = ' Screens, colours, the sidebar and your data stay the same.';

/** The text under the editor's row of profiles. */
export function editorText(key: string): string {
  if (key === NATIVE_PROFILE) return 'The Quillmere menu.' + SAME_TEXT;
  return `The top menu bar shows the ${profileLabel(key)} menu with its shortcut keys, followed by a "Quillmere" menu with all our screens.${SAME_TEXT}`;
}

// ---- Company keys of one profile -------------------------------------------------------------

export interface ListedAction {
  id: string;
  label: string;
  source?: string;
  scope: ScopeClass;
}

/** The 36 actions, then the profile's menu actions as "Open …" with their source. */
export function companyActions(profile: string): ListedAction[] {
  const base = SHORTCUT_ACTIONS.map((a) => ({ id: a.id, label: a.label, scope: actionScope(a.id) }));
  const menu = isProfile(profile)
    ? PROFILE_MENU_ACTIONS[profile].map((a) => ({ id: a.id, label: `Open ${a.label}`, source: a.source, scope: actionScope(a.id) }))
    : [];
  return [...base, ...menu];
}

/** The loaded overrides as working keys: a null (no key) becomes an empty text. */
export function workingFromOverrides(overrides: Record<string, string | null> | null | undefined): BindingMap {
  const out: BindingMap = {};
  for (const [id, key] of Object.entries(overrides ?? {})) out[id] = typeof key === 'string' ? key : '';
  return out;
}

/** The key in force: the working company key (an empty text included), else the default, else none. */
export function keyInForce(id: string, working: BindingMap, defaults: BindingMap): string {
  if (id in working) return working[id];
  return defaults[id] ?? '';
}

export function keysInForce(actions: readonly ListedAction[], working: BindingMap, defaults: BindingMap): BindingMap {
  return Object.fromEntries(actions.map((a) => [a.id, keyInForce(a.id, working, defaults)]));
}

export interface ConflictGroup {
  key: string;
  ids: string[];
}

export function conflictGroups(inForce: BindingMap): ConflictGroup[] {
  return shortcutConflicts(inForce).map((g) => ({ key: g.keys, ids: g.actions }));
}

/** "Shortcut already assigned to …" of one row, or null. */
export function rowConflict(id: string, groups: readonly ConflictGroup[], labels: Readonly<Record<string, string>>): string | null {
  const group = groups.find((g) => g.ids.includes(id));
  if (!group) return null;
  return 'Shortcut already assigned to ' + group.ids.filter((other) => other !== id).map((other) => labels[other] ?? other).join(', ');
}

export function conflictQuestion(groups: readonly ConflictGroup[], labels: Readonly<Record<string, string>>): string {
  const text = groups.map((g) => `${formatKey(g.key)} (${g.ids.map((id) => labels[id] ?? id).join(', ')})`).join('; ');
  return `These keys are assigned twice: ${text}. Save anyway?`;
}

export interface ShortcutsBody {
  overrides: BindingMap;
  effective: Record<string, { keys: string | null; context: ScopeClass }>;
  allow_conflicts: boolean;
}

/** The save: overrides that differ from the default (none counting as ""), every action's key in force. */
export function shortcutsBody(
  actions: readonly ListedAction[],
  working: BindingMap,
  defaults: BindingMap,
  allowConflicts: boolean,
): ShortcutsBody {
  const overrides: BindingMap = {};
  for (const [id, key] of Object.entries(working)) if (key !== (defaults[id] ?? '')) overrides[id] = key;
  const effective: ShortcutsBody['effective'] = {};
  for (const a of actions) {
    const key = keyInForce(a.id, working, defaults);
    effective[a.id] = { keys: key || null, context: a.scope };
  }
  return { overrides, effective, allow_conflicts: allowConflicts };
}

export function companyDefaults(profile: string): BindingMap {
  return profileDefaultKeys(profile);
}

// ---- Menu entries ----------------------------------------------------------------------------

export type MenuEntries = Readonly<Record<string, CompatMenuEntry>>;

export function entriesFrom(list: readonly Partial<CompatMenuEntry>[] | null | undefined): Record<string, CompatMenuEntry> {
  const out: Record<string, CompatMenuEntry> = {};
  for (const e of list ?? []) {
    if (!e || typeof e.menu_key !== 'string') continue;
    out[e.menu_key] = {
      menu_key: e.menu_key,
      hidden: e.hidden === true,
      label: typeof e.label === 'string' && e.label !== '' ? e.label : null,
      sort: typeof e.sort === 'number' && Number.isFinite(e.sort) ? e.sort : null,
    };
  }
  return out;
}

export type MenuChange = { field: 'hidden'; value: boolean } | { field: 'label'; value: string } | { field: 'sort'; value: string };

/** Any change creates the node's entry and sets the changed field; empty texts become null. */
export function changeEntry(entries: MenuEntries, key: string, change: MenuChange): Record<string, CompatMenuEntry> {
  const entry = { ...(entries[key] ?? { menu_key: key, hidden: false, label: null, sort: null }) };
  if (change.field === 'hidden') entry.hidden = change.value;
  else if (change.field === 'label') entry.label = change.value === '' ? null : change.value;
  else {
    const n = change.value.trim() === '' ? NaN : Number(change.value);
    entry.sort = Number.isFinite(n) ? n : null;
  }
  return { ...entries, [key]: entry };
}

export interface MenuRow {
  node: MenuNode;
  depth: number;
  /** The order the shell uses without an own `sort`: ten times the place among the shown siblings; none when hidden. */
  placeholder: string;
}

/** Every node of the tree in order, with its depth and order placeholder. */
export function menuRows(tree: readonly MenuNode[], entries: MenuEntries, depth = 0): MenuRow[] {
  const out: MenuRow[] = [];
  let shown = 0;
  for (const node of tree) {
    const hidden = entries[node.key]?.hidden === true;
    out.push({ node, depth, placeholder: hidden ? '' : String(10 * shown) });
    if (!hidden) shown++;
    if (node.children) out.push(...menuRows(node.children, entries, depth + 1));
  }
  return out;
}

// ---- Catalogue and import --------------------------------------------------------------------

export interface CatalogSummary {
  n: number;
  mapped: number;
  partial: number;
  missing: number;
  native: number;
}

export function catalogSummary(tree: readonly MenuNode[]): CatalogSummary {
  const leaves = flattenMenu(tree);
  const count = (status: string) => leaves.filter((l) => (l.node.status ?? 'mapped') === status).length;
  return { n: leaves.length, mapped: count('mapped'), partial: count('partial'), missing: count('missing'), native: count('native') };
}

export function catalogSummaryText(s: CatalogSummary): string {
  return `${s.n} items · ${s.mapped} mapped · ${s.partial} partial · ${s.missing} missing · ${s.native} Quillmere under unverified menus`;
}

export function importMessage(result: { profiles?: unknown; skipped?: unknown } | null | undefined): string {
  const profiles = typeof result?.profiles === 'number' ? result.profiles : 0;
  const skipped = Array.isArray(result?.skipped) ? result.skipped.map(String) : [];
  return skipped.length ? `Imported ${profiles} profiles · skipped: ${skipped.join(', ')}.` : `Imported ${profiles} profiles.`;
}
