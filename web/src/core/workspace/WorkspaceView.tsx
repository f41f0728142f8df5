import { createContext, Suspense, useContext, useEffect, type ComponentType, type ReactNode } from 'react';
import { useIsMobile } from '../http';
import type { ModuleInfo } from '../modules/registry';
import { ScreenErrorBoundary } from '../startup';
import { TabContext, setWindowLayout, useWindowLayout, useWorkspace } from './WorkspaceProvider';

/**
 * What the page around the workspace lends it: the keyboard scope a tab's screen runs in and
 * the loading state. The shell provides the keyboard engine's; the defaults do nothing.
 */
export interface WorkspaceChrome {
  Scope: ComponentType<{ id: string; children?: ReactNode }>;
  setActiveScope: (scope: string) => void;
  loading: ReactNode;
  /** The key cap of Ctrl+K in the empty state. */
  searchKey: ReactNode;
}

const Passthrough = ({ children }: { children?: ReactNode }) => <>{children}</>;

export const WorkspaceChromeContext = createContext<WorkspaceChrome>({
  Scope: Passthrough,
  setActiveScope: () => {},
  loading: <div className="state">Loading…</div>,
  searchKey: <kbd>Ctrl+K</kbd>,
});

type Screen = ModuleInfo & { component?: ComponentType };

/** Every open tab's screen, mounted until its tab closes; one shown, or all tiled. */
export function WorkspaceView() {
  const { tabs, activeId, modules, activate } = useWorkspace<Screen>();
  const { Scope, setActiveScope, loading, searchKey } = useContext(WorkspaceChromeContext);
  const layout = useWindowLayout();
  const mobile = useIsMobile();

  useEffect(() => {
    setActiveScope(activeId ?? 'app');
  }, [activeId, setActiveScope]);

  if (tabs.length === 0) {
    return (
      <div className="workspace">
        <div className="state workspace-empty">
          <b>No tabs open.</b>
          <span className="muted">
            Pick a module from the sidebar, or press {searchKey} to search.
          </span>
        </div>
      </div>
    );
  }

  const tiled = layout !== 'tabs' && tabs.length > 1 && !mobile;
  return (
    <div className={tiled ? `workspace workspace-tiled workspace-${layout}` : 'workspace'}>
      {tiled ? (
        <div className="workspace-tilebar">
          <button type="button" className="btn btn-sm" title="Window ▸ Cascade" onClick={() => setWindowLayout('tabs')}>
            Single window
          </button>
        </div>
      ) : null}
      <div className={tiled ? 'ws-tiles' : 'ws-single'}>
        {tabs.map((tab) => {
          const Component = modules[tab.key]?.component;
          const active = tab.id === activeId;
          const context = { tabId: tab.id, moduleKey: tab.key, params: tab.params, nonce: tab.nonce, active };
          const body = Component ? (
            <TabContext.Provider value={context}>
              <Scope id={tab.id}>
                <ScreenErrorBoundary>
                  <Suspense fallback={loading}>
                    <Component />
                  </Suspense>
                </ScreenErrorBoundary>
              </Scope>
            </TabContext.Provider>
          ) : null;
          // One element shape in both layouts, so switching layouts never remounts a screen.
          return (
            <section
              key={tab.id}
              role="tabpanel"
              aria-label={tab.title}
              hidden={!tiled && !active}
              className={tiled ? (active ? 'ws-tile ws-tile-active' : 'ws-tile') : 'ws-panel'}
              onMouseDownCapture={() => {
                if (tiled && !active) activate(tab.id);
              }}
            >
              {tiled ? <header className="ws-tile-title">{tab.title}</header> : null}
              <div className="ws-tile-body">{body}</div>
            </section>
          );
        })}
      </div>
    </div>
  );
}
