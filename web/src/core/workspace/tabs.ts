// The workspace's tab rules as pure functions: restore, open and close.
import { storageGetJson } from '../storage';
import type { ModuleInfo } from '../modules/registry';

export type TabParams = Record<string, unknown>;

export interface WorkspaceTab {
  id: string;
  key: string;
  title: string;
  params: TabParams;
  nonce: number;
}

export interface TabsState {
  tabs: WorkspaceTab[];
  activeId: string | null;
  /** Raised before each use for the "~n" ids. */
  counter: number;
}

export interface OpenOptions {
  newInstance?: boolean;
  instanceId?: string | number;
  title?: string;
}

export type ModuleTable = Readonly<Record<string, ModuleInfo>>;
export type OpenTest = (module: ModuleInfo) => boolean;

/**
 * Parameters that only make sense at the moment a screen was opened: a record to show, a
 * form mode, an order or a sale to copy lines from. A restored tab must not act on them again
 * (a restored billing tab would otherwise refill a fresh bill with an old sale's lines).
 */
const TRANSIENT = ['id', 'mode', 'orderId', 'itemId', 'repeatSaleId', 'purchaseOrderId'];

export function dropTransient(params: unknown): TabParams {
  if (!params || typeof params !== 'object' || Array.isArray(params)) return {};
  const out: TabParams = {};
  for (const [name, value] of Object.entries(params as TabParams)) {
    if (TRANSIENT.includes(name)) continue;
    if (name === 'tab' && value === 'deposit') continue;
    out[name] = value;
  }
  return out;
}

/** Tabs and the active id as they come back from storage for the current user. */
export function restoreTabs(
  storageKey: string,
  modules: ModuleTable,
  allowed: OpenTest,
  initial: string | undefined,
): TabsState {
  const stored = storageGetJson<{ tabs?: unknown; active?: unknown }>(storageKey);
  const list = stored && typeof stored === 'object' && Array.isArray(stored.tabs) ? stored.tabs : [];
  const tabs: WorkspaceTab[] = [];
  const seen = new Set<string>();
  for (const raw of list as unknown[]) {
    if (!raw || typeof raw !== 'object') continue;
    const entry = raw as Record<string, unknown>;
    const key = typeof entry.key === 'string' ? entry.key : '';
    const module = modules[key];
    if (!module || !allowed(module)) continue;
    const id = typeof entry.id === 'string' && entry.id ? entry.id : key;
    if (seen.has(id)) continue;
    seen.add(id);
    const title = typeof entry.title === 'string' && entry.title ? entry.title : module.title;
    tabs.push({ id, key, title, params: dropTransient(entry.params), nonce: 0 });
  }
  const first = initial ? modules[initial] : undefined;
  if (tabs.length === 0 && first && allowed(first)) {
    tabs.push({ id: first.key, key: first.key, title: first.title, params: {}, nonce: 0 });
  }
  const active = stored && typeof stored === 'object' ? stored.active : null;
  const activeId = tabs.some((t) => t.id === active) ? (active as string) : (tabs[0]?.id ?? null);
  return { tabs, activeId, counter: 1 };
}

/** The stored form: nonces and unsaved flags are never kept. */
export function storedForm(state: Pick<TabsState, 'tabs' | 'activeId'>) {
  return {
    tabs: state.tabs.map(({ id, key, title, params }) => ({ id, key, title, params })),
    active: state.activeId,
  };
}

/** The state after opening a module; unchanged when the key is unknown or not allowed. */
export function openTab(
  state: TabsState,
  modules: ModuleTable,
  allowed: OpenTest,
  key: string,
  params?: TabParams,
  options: OpenOptions = {},
): TabsState {
  const module = modules[key];
  if (!module || !allowed(module)) return state;

  if (options.instanceId !== undefined && options.instanceId !== null && options.instanceId !== '') {
    const id = `${key}:${String(options.instanceId)}`;
    if (state.tabs.some((t) => t.id === id)) return { ...state, activeId: id };
    const tab = { id, key, title: options.title || module.title, params: params ?? {}, nonce: 0 };
    return { ...state, tabs: [...state.tabs, tab], activeId: id };
  }

  const existing = state.tabs.find((t) => t.key === key);
  if (existing && !(options.newInstance && module.multi)) {
    if (!params) return { ...state, activeId: existing.id };
    const tabs = state.tabs.map((t) => (t === existing ? { ...t, params, nonce: t.nonce + 1 } : t));
    return { ...state, tabs, activeId: existing.id };
  }

  let id = key;
  let counter = state.counter;
  const taken = (candidate: string) => state.tabs.some((t) => t.id === candidate);
  if (taken(id)) {
    do {
      counter += 1;
      id = `${key}~${counter}`;
    } while (taken(id));
  }
  const same = state.tabs.filter((t) => t.key === key).length;
  const title = options.title || (same === 0 ? module.title : `${module.title} ${same + 1}`);
  const tab = { id, key, title, params: params ?? {}, nonce: 0 };
  return { tabs: [...state.tabs, tab], activeId: id, counter };
}

/** The state after closing a tab: the tab now at its place (or the last one) becomes active. */
export function closeTab(state: TabsState, id: string): TabsState {
  const index = state.tabs.findIndex((t) => t.id === id);
  if (index < 0) return state;
  const tabs = state.tabs.filter((t) => t.id !== id);
  let activeId = state.activeId;
  if (activeId === id) activeId = tabs[Math.min(index, tabs.length - 1)]?.id ?? null;
  return { ...state, tabs, activeId };
}
