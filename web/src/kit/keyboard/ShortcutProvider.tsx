import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { isNativeApp } from '../../core/bridge';
import type { BindingMap } from './catalogue';
import { APP_SCOPE, ShortcutEngine, type ShortcutHandler, type ShortcutRegistration } from './engine';
import { formatKey } from './keys';

export interface ShortcutApi {
  profile: string;
  defaults: BindingMap;
  setProfile: (profile: string, defaults: BindingMap) => void;
  bindings: BindingMap;
  keyFor: (action: string) => string;
  setBindings: (map: BindingMap) => void;
  register: (registration: ShortcutRegistration) => () => void;
  setActiveScope: (scope: string) => void;
  pushModal: (id: string) => () => void;
  trigger: (action: string) => boolean;
}

const EngineContext = createContext<ShortcutEngine | null>(null);
const ScopeContext = createContext<string>(APP_SCOPE);

/** Mounted once near the root; owns the page's one key listener. */
export function ShortcutProvider({ children, engine: given }: { children?: ReactNode; engine?: ShortcutEngine }) {
  const [engine] = useState(() => given ?? new ShortcutEngine());
  useEffect(() => {
    window.addEventListener('keydown', engine.handleKeyDown, true);
    return () => window.removeEventListener('keydown', engine.handleKeyDown, true);
  }, [engine]);
  return <EngineContext.Provider value={engine}>{children}</EngineContext.Provider>;
}

function useEngine(): ShortcutEngine {
  const engine = useContext(EngineContext);
  if (!engine) throw new Error('useShortcutApi outside ShortcutProvider');
  return engine;
}

export function useShortcutApi(): ShortcutApi {
  const engine = useEngine();
  const version = useSyncExternalStore(engine.subscribe, () => engine.version);
  return useMemo(
    () => ({
      profile: engine.profile,
      defaults: engine.defaults,
      setProfile: engine.setProfile,
      bindings: engine.bindings,
      keyFor: engine.keyFor,
      setBindings: engine.setBindings,
      register: engine.register,
      setActiveScope: engine.setActiveScope,
      pushModal: engine.pushModal,
      trigger: engine.trigger,
    }),
    // The engine mutates in place; the version tells when its values changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [engine, version],
  );
}

/** Offers every key press to `listener` ahead of the shortcut actions while mounted; true takes it. */
export function useKeyCapture(listener: (event: KeyboardEvent) => boolean): void {
  const engine = useEngine();
  const latest = useRef(listener);
  useLayoutEffect(() => {
    latest.current = listener;
  });
  useEffect(() => engine.captureKeys((event) => latest.current(event)), [engine]);
}

/** Names the scope in which the shortcuts of its children are registered. */
export function ShortcutScope({ id, children }: { id: string; children?: ReactNode }) {
  return <ScopeContext.Provider value={id}>{children}</ScopeContext.Provider>;
}

export function useShortcutScope(): string {
  return useContext(ScopeContext);
}

export interface UseShortcutOptions {
  enabled?: boolean;
  always?: boolean;
}

/** Binds a handler to an action in the nearest scope while the component is mounted. */
export function useShortcut(action: string, handler: ShortcutHandler, options: UseShortcutOptions = {}): void {
  const engine = useEngine();
  const scope = useShortcutScope();
  const { enabled = true, always = false } = options;
  const latest = useRef({ handler, enabled });
  useLayoutEffect(() => {
    latest.current = { handler, enabled };
  });
  useEffect(
    () =>
      engine.register({
        action,
        scope,
        always,
        handler: () => latest.current.handler,
        enabled: () => latest.current.enabled,
      }),
    [engine, action, scope, always],
  );
}

/** The key bound to an action, else its default, else "". */
export function useKeyFor(action: string): string {
  return useShortcutApi().keyFor(action);
}

const noSubscription = () => () => {};

/** The key of an action (or the key given) as a key cap; nothing when unbound or on Android. */
export function Kbd({ action, k }: { action?: string; k?: string }) {
  const engine = useContext(EngineContext);
  useSyncExternalStore(engine?.subscribe ?? noSubscription, () => engine?.version ?? 0);
  const key = k ?? (action && engine ? engine.keyFor(action) : '');
  if (!key || isNativeApp()) return null;
  return <kbd>{formatKey(key)}</kbd>;
}
