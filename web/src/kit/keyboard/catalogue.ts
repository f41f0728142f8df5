// The catalogue of keyboard actions, their default keys and the conflict rules.

export type ShortcutGroup = 'Global' | 'Navigation' | 'Billing' | 'Grid';
export type ScopeClass = 'global' | 'screen' | 'navigation' | 'billing' | 'grid' | 'menu';

export interface ShortcutAction {
  id: string;
  label: string;
  defaultKey: string;
  group: ShortcutGroup;
  /** Typing keys reach a handler from a text field only inside an editing grid. */
  typing?: boolean;
}

/** Action id → key string ("" = unbound). */
export type BindingMap = Record<string, string>;

export const NATIVE_PROFILE = 'quillmere';

const A = (id: string, label: string, defaultKey: string, group: ShortcutGroup, typing?: boolean): ShortcutAction =>
  typing ? { id, label, defaultKey, group, typing } : { id, label, defaultKey, group };

export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  A('help', 'Help / shortcut list', 'F1', 'Global'),
  A('date', 'Date / date range', 'F2', 'Global'),
  A('newMaster', 'New master (item)', 'F3', 'Navigation'),
  A('edit', 'Edit', 'F4', 'Global'),
  A('ledger', 'Ledger', 'F5', 'Navigation'),
  A('stock', 'Stock', 'F6', 'Navigation'),
  A('purchaseHistory', 'Purchase history', 'F7', 'Navigation'),
  A('purchaseOrder', 'Purchase order', 'F8', 'Navigation'),
  A('calculator', 'Calculator', 'F9', 'Global'),
  A('salesHistory', 'Sales history', 'F10', 'Navigation'),
  A('supplierRates', 'Supplier rate comparison', 'F11', 'Billing'),
  A('hold', 'Hold bill', 'F12', 'Billing'),
  A('itemQuery', 'Item query (focus item search)', 'Alt+Q', 'Billing'),
  A('genericQuery', 'Generic query (alternatives)', 'Alt+G', 'Billing'),
  A('confirm', 'Save / confirm (payment)', 'Ctrl+Enter', 'Billing'),
  A('print', 'Print', 'Ctrl+P', 'Global'),
  A('delete', 'Delete', 'Ctrl+Y', 'Grid'),
  A('reports', 'Reports', 'Ctrl+F', 'Navigation'),
  A('new', 'New', 'Ctrl+N', 'Global'),
  A('save', 'Save', 'Ctrl+S', 'Global'),
  A('editAlt', 'Edit (alternate)', 'Ctrl+E', 'Global'),
  A('holdAlt', 'Hold (alternate)', 'Ctrl+H', 'Billing'),
  A('resume', 'Resume / retrieve held bill', 'Ctrl+R', 'Billing'),
  A('search', 'Global search', 'Ctrl+K', 'Global'),
  A('menu', 'Open the menu bar', 'Alt+M', 'Global'),
  A('barcode', 'Barcode mode', 'Ctrl+B', 'Billing'),
  A('close', 'Close dialog', 'Esc', 'Global'),
  A('removeLine', 'Remove line', 'Delete', 'Grid', true),
  A('duplicateLine', 'Duplicate line', 'Ctrl+D', 'Grid'),
  A('printerSettings', 'Printer settings', 'Ctrl+Shift+P', 'Global'),
  A('itemDiscount', 'Item discount / expenses', 'Space', 'Grid', true),
  A('returnMode', 'Sales return (against bill / without bill)', 'Minus', 'Billing', true),
  A('toggleMargin', 'Show / hide margin (cost vs sale)', 'Ctrl+M', 'Billing'),
  A('returnNoBill', 'Sales return without bill', 'Alt+R', 'Billing'),
  A('shortBook', 'Add item to Short Book (to re-order)', 'Alt+B', 'Billing'),
  A('kitBill', 'Kit bill (add all items of a kit)', 'Alt+K', 'Billing'),
];

export const SHORTCUT_ACTION_BY_ID: Readonly<Record<string, ShortcutAction>> = Object.fromEntries(
  SHORTCUT_ACTIONS.map((a) => [a.id, a]),
);

/** The fixed grid keys of the help list; never bound. */
export const GRID_KEYS: ReadonlyArray<{ key: string; label: string }> = [
  { key: 'Tab', label: 'Next field' },
  { key: 'Shift+Tab', label: 'Previous field' },
  { key: 'Enter', label: 'Select / next cell' },
  { key: '↑ / ↓', label: 'Move in lists and grids' },
];

/** The catalogue's default key of every action. */
export function catalogueDefaults(): BindingMap {
  return Object.fromEntries(SHORTCUT_ACTIONS.map((a) => [a.id, a.defaultKey]));
}

// Key maps of the compatibility profiles, handed in as data by the profile definitions.
const profileKeyMaps = new Map<string, BindingMap>();

export function registerProfileKeyMap(profile: string, keyMap: BindingMap): void {
  profileKeyMaps.set(profile, { ...keyMap });
}

/** The catalogue defaults overlaid by the profile's key map (which may add menu actions). */
export function profileDefaultKeys(profile: string, keyMap?: BindingMap): BindingMap {
  return { ...catalogueDefaults(), ...(keyMap ?? profileKeyMaps.get(profile) ?? {}) };
}

const SCOPE_OF: Record<string, ScopeClass> = {};
for (const id of ['help', 'search', 'calculator', 'close', 'printerSettings', 'menu', 'returnNoBill']) SCOPE_OF[id] = 'global';
for (const id of ['date', 'edit', 'print', 'new', 'save', 'editAlt', 'confirm']) SCOPE_OF[id] = 'screen';
for (const id of ['delete', 'removeLine', 'duplicateLine', 'itemDiscount']) SCOPE_OF[id] = 'grid';
for (const id of ['hold', 'holdAlt', 'resume', 'barcode', 'itemQuery', 'genericQuery', 'supplierRates', 'returnMode', 'toggleMargin', 'shortBook', 'kitBill']) SCOPE_OF[id] = 'billing';
for (const id of ['newMaster', 'ledger', 'stock', 'purchaseHistory', 'purchaseOrder', 'salesHistory', 'reports']) SCOPE_OF[id] = 'navigation';

export function isMenuAction(id: string): boolean {
  return id.startsWith('open:');
}

/** The scope class of an action, used only to find conflicts. */
export function actionScope(id: string): ScopeClass {
  if (isMenuAction(id)) return 'menu';
  return SCOPE_OF[id] ?? 'screen';
}

const CLASHING_PAIRS = new Set(['navigation|menu', 'screen|billing', 'screen|grid', 'billing|grid']);

export function scopesClash(a: ScopeClass, b: ScopeClass): boolean {
  return a === b || a === 'global' || b === 'global' || CLASHING_PAIRS.has(`${a}|${b}`) || CLASHING_PAIRS.has(`${b}|${a}`);
}

/** Keys held by two or more actions whose scopes clash. */
export function shortcutConflicts(bindings: BindingMap): Array<{ keys: string; actions: string[] }> {
  const byKey = new Map<string, string[]>();
  for (const [id, key] of Object.entries(bindings)) {
    if (!key) continue;
    byKey.set(key, [...(byKey.get(key) ?? []), id]);
  }
  const out: Array<{ keys: string; actions: string[] }> = [];
  for (const [key, ids] of byKey) {
    const clashing = ids.filter((id) => ids.some((other) => other !== id && scopesClash(actionScope(id), actionScope(other))));
    if (clashing.length >= 2) out.push({ keys: key, actions: clashing });
  }
  return out;
}
