import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { storageSetJson } from '../storage';
import type { ModuleInfo } from '../modules/registry';
import {
  closeTab,
  openTab,
  restoreTabs,
  storedForm,
  type ModuleTable,
  type OpenOptions,
  type TabParams,
  type TabsState,
  type WorkspaceTab,
} from './tabs';

export const CLOSE_DIRTY_TEXT = 'This tab has unsaved changes. Close it and discard them?';
export const DEFAULT_TABS_KEY = 'qv.tabs';

export type OpenFn = (key: string, params?: TabParams, options?: OpenOptions) => void;

export interface WorkspaceApi<M extends ModuleInfo = ModuleInfo> {
  tabs: WorkspaceTab[];
  activeId: string | null;
  modules: Readonly<Record<string, M>>;
  canOpen: (module: M) => boolean;
  open: OpenFn;
  activate: (id: string) => void;
  close: (id: string, force?: boolean) => void;
  setTitle: (id: string, title: string) => void;
  setDirty: (id: string, dirty: boolean) => void;
  isDirty: (id: string) => boolean;
  dirtyIds: string[];
}

const WorkspaceContext = createContext<WorkspaceApi | null>(null);

export interface WorkspaceProviderProps<M extends ModuleInfo> {
  modules: Readonly<Record<string, M>>;
  /** Module key of the tab opened when nothing was restored. */
  initial?: string;
  canOpen: (module: M) => boolean;
  storageKey?: string;
  children?: ReactNode;
}

export function WorkspaceProvider<M extends ModuleInfo>({
  modules,
  initial,
  canOpen,
  storageKey = DEFAULT_TABS_KEY,
  children,
}: WorkspaceProviderProps<M>) {
  const table = modules as ModuleTable;
  const allowed = canOpen as (module: ModuleInfo) => boolean;
  const [state, setState] = useState<TabsState>(() => restoreTabs(storageKey, table, allowed, initial));
  const [dirty, setDirtyMap] = useState<Record<string, boolean>>({});
  // The latest test and table for callbacks that must stay stable for screens.
  const latest = useRef({ table, allowed, dirty });
  useEffect(() => {
    latest.current = { table, allowed, dirty };
  });

  const { tabs, activeId } = state;
  useEffect(() => {
    storageSetJson(storageKey, storedForm({ tabs, activeId }));
  }, [storageKey, tabs, activeId]);

  const dirtyIds = useMemo(() => Object.keys(dirty).filter((id) => dirty[id]), [dirty]);
  useEffect(() => {
    if (dirtyIds.length === 0) return;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [dirtyIds.length]);

  const open = useCallback<OpenFn>((key, params, options) => {
    const { table: t, allowed: a } = latest.current;
    setState((s) => openTab(s, t, a, key, params, options));
  }, []);
  const activate = useCallback((id: string) => {
    setState((s) => (s.activeId === id || !s.tabs.some((t) => t.id === id) ? s : { ...s, activeId: id }));
  }, []);
  const close = useCallback((id: string, force?: boolean) => {
    if (!force && latest.current.dirty[id] && !window.confirm(CLOSE_DIRTY_TEXT)) return;
    setState((s) => closeTab(s, id));
    setDirtyMap((d) => {
      if (!(id in d)) return d;
      const next = { ...d };
      delete next[id];
      return next;
    });
  }, []);
  const setTitle = useCallback((id: string, title: string) => {
    setState((s) => {
      const tab = s.tabs.find((t) => t.id === id);
      if (!tab || tab.title === title) return s;
      return { ...s, tabs: s.tabs.map((t) => (t === tab ? { ...t, title } : t)) };
    });
  }, []);
  const setDirty = useCallback((id: string, flag: boolean) => {
    setDirtyMap((d) => (!!d[id] === flag ? d : { ...d, [id]: flag }));
  }, []);

  const api = useMemo<WorkspaceApi>(
    () => ({
      tabs,
      activeId,
      modules: table,
      canOpen: allowed,
      open,
      activate,
      close,
      setTitle,
      setDirty,
      isDirty: (id: string) => !!dirty[id],
      dirtyIds,
    }),
    [tabs, activeId, table, allowed, open, activate, close, setTitle, setDirty, dirty, dirtyIds],
  );
  return <WorkspaceContext.Provider value={api}>{children}</WorkspaceContext.Provider>;
}

export function useWorkspace<M extends ModuleInfo = ModuleInfo>(): WorkspaceApi<M> {
  const api = useContext(WorkspaceContext);
  if (!api) throw new Error('useWorkspace outside WorkspaceProvider');
  return api as unknown as WorkspaceApi<M>;
}

/** The workspace when there is one (menus shown outside the shop shell answer null). */
export function useOptionalWorkspace(): WorkspaceApi | null {
  return useContext(WorkspaceContext);
}

// The tab a screen is rendered in.

export interface TabContextValue {
  tabId: string;
  moduleKey: string;
  params: TabParams;
  nonce: number;
  active: boolean;
}

const OUTSIDE_TAB: TabContextValue = { tabId: 'none', moduleKey: 'none', params: {}, nonce: 0, active: true };
export const TabContext = createContext<TabContextValue>(OUTSIDE_TAB);

export interface TabApi extends TabContextValue {
  setTitle: (title: string) => void;
  close: (force?: boolean) => void;
  open: OpenFn;
}

const NO_OPEN: OpenFn = () => {};

/** The screen's own tab, with title, close and open bound to it. */
export function useTab(): TabApi {
  const tab = useContext(TabContext);
  const workspace = useContext(WorkspaceContext);
  const { tabId } = tab;
  const setTitleOf = workspace?.setTitle;
  const closeOf = workspace?.close;
  const setTitle = useCallback((title: string) => setTitleOf?.(tabId, title), [setTitleOf, tabId]);
  const close = useCallback((force?: boolean) => closeOf?.(tabId, force), [closeOf, tabId]);
  return { ...tab, setTitle, close, open: workspace?.open ?? NO_OPEN };
}

/** Marks the screen's tab as holding unsaved changes while the flag is true. */
export function useDirty(flag: boolean): void {
  const { tabId } = useContext(TabContext);
  const setDirty = useContext(WorkspaceContext)?.setDirty;
  const inTab = tabId !== OUTSIDE_TAB.tabId;
  useEffect(() => {
    if (inTab) setDirty?.(tabId, flag);
  }, [setDirty, tabId, flag, inTab]);
  useEffect(() => () => (inTab ? setDirty?.(tabId, false) : undefined), [setDirty, tabId, inTab]);
}

// The page-wide window layout: not stored, starts as one screen at a time.

export type WindowLayout = 'tabs' | 'horizontal' | 'vertical';
export const WINDOW_LAYOUTS: readonly WindowLayout[] = ['tabs', 'horizontal', 'vertical'];

let layout: WindowLayout = 'tabs';
const layoutListeners = new Set<() => void>();

export function setWindowLayout(next: WindowLayout): void {
  if (!WINDOW_LAYOUTS.includes(next) || next === layout) return;
  layout = next;
  for (const listener of layoutListeners) listener();
}

export function getWindowLayout(): WindowLayout {
  return layout;
}

function subscribeLayout(listener: () => void): () => void {
  layoutListeners.add(listener);
  return () => layoutListeners.delete(listener);
}

export function useWindowLayout(): WindowLayout {
  return useSyncExternalStore(subscribeLayout, getWindowLayout);
}
