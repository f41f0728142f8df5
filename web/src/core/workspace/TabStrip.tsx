import { Plus, X } from 'lucide-react';
import { useCallback, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useOutsidePress } from './outside-press';
import { useWorkspace } from './WorkspaceProvider';

export const DEFAULT_QUICK = ['sales-entry', 'purchase-entry', 'items', 'ledger', 'stock', 'reports', 'customers', 'suppliers'];

/** One tab per open screen, and the "+" menu of quick modules. */
export function TabStrip({ quick = DEFAULT_QUICK }: { quick?: readonly string[] }) {
  const { tabs, activeId, modules, canOpen, open, activate, close, dirtyIds } = useWorkspace();
  const [menu, setMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  const hideMenu = useCallback(() => setMenu(false), []);
  useOutsidePress(menuRef, menu, hideMenu);

  const offered = quick.map((key) => modules[key]).filter((m) => !!m && canOpen(m));

  return (
    <div className="tab-strip" role="tablist" aria-label="Open screens">
      {tabs.map((tab) => {
        const module = modules[tab.key];
        const Icon = module?.icon;
        const dirty = dirtyIds.includes(tab.id);
        const onKeyDown = (event: KeyboardEvent) => {
          if (event.key === 'Enter') activate(tab.id);
        };
        const onAuxClick = (event: MouseEvent) => {
          if (event.button === 1) {
            event.preventDefault();
            close(tab.id);
          }
        };
        return (
          <div
            key={tab.id}
            role="tab"
            tabIndex={0}
            aria-selected={tab.id === activeId}
            className={tab.id === activeId ? 'tab tab-active' : 'tab'}
            title={dirty ? `${tab.title} (unsaved changes)` : tab.title}
            onClick={() => activate(tab.id)}
            onKeyDown={onKeyDown}
            onAuxClick={onAuxClick}
            onMouseDown={(event) => event.button === 1 && event.preventDefault()}
          >
            {Icon ? <Icon size={14} aria-hidden="true" /> : null}
            <span className="tab-title">{tab.title}</span>
            {dirty ? (
              <span className="tab-dirty" aria-label="unsaved">
                ●
              </span>
            ) : null}
            <button
              type="button"
              className="tab-close"
              aria-label={`Close ${tab.title}`}
              onClick={(event) => {
                event.stopPropagation();
                close(tab.id);
              }}
            >
              <X size={12} aria-hidden="true" />
            </button>
          </div>
        );
      })}
      <div className="tab-new" ref={menuRef}>
        <button type="button" className="btn btn-sm" aria-label="Open new tab" aria-expanded={menu} onClick={() => setMenu((m) => !m)}>
          <Plus size={14} aria-hidden="true" />
        </button>
        {menu ? (
          <div className="menu-pop" role="menu">
            {offered.map((module) => {
              const Icon = module.icon;
              return (
                <button
                  key={module.key}
                  type="button"
                  role="menuitem"
                  className="menu-row"
                  onClick={() => {
                    setMenu(false);
                    open(module.key, undefined, { newInstance: true });
                  }}
                >
                  <Icon size={14} aria-hidden="true" /> {module.title}
                </button>
              );
            })}
          </div>
        ) : null}
      </div>
    </div>
  );
}
