import { ChevronDown, ChevronRight, CircleHelp, Pill, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { storageSetJson } from '../storage';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import { NAV_GROUPS, readNavState, searchNav, visibleGroups, type NavGroup } from './nav';
import type { ModuleInfo } from './registry';

export interface SidebarProps {
  collapsed?: boolean;
  onHelp?: () => void;
  nav?: readonly NavGroup[];
  brand?: string;
  storageKey?: string;
  /** Shown in place of the groups (the easy side menu). */
  custom?: ReactNode;
  footer?: ReactNode;
  /** The mobile drawer is open. */
  drawer?: boolean;
  /** Present only in the mobile layout, where the sidebar is a drawer. */
  onClose?: () => void;
}

function ModuleButton({ module, active, onOpen, collapsed }: { module: ModuleInfo; active: boolean; onOpen: () => void; collapsed?: boolean }) {
  const Icon = module.icon;
  return (
    <button
      type="button"
      className={active ? 'nav-item nav-active' : 'nav-item'}
      aria-current={active ? 'page' : undefined}
      title={module.title}
      onClick={onOpen}
    >
      <Icon size={14} aria-hidden="true" />
      {collapsed ? <span className="sr-only">{module.title}</span> : <span>{module.title}</span>}
    </button>
  );
}

/** The left-hand navigation: groups of modules filtered by the user's rights, with a search. */
export function Sidebar({
  collapsed = false,
  onHelp,
  nav = NAV_GROUPS,
  brand = 'Quillmere',
  storageKey = 'qv.nav',
  custom,
  footer,
  drawer = false,
  onClose,
}: SidebarProps) {
  const { tabs, activeId, modules, canOpen, open } = useWorkspace();
  const [stored, setStored] = useState<Record<string, boolean>>(() => readNavState(storageKey));
  const [query, setQuery] = useState('');
  const rootRef = useRef<HTMLElement>(null);
  const activeKey = tabs.find((t) => t.id === activeId)?.key ?? null;

  const groups = useMemo(() => visibleGroups(nav, modules, canOpen), [nav, modules, canOpen]);
  const hits = useMemo(() => searchNav(query, nav, modules, canOpen), [query, nav, modules, canOpen]);
  const searching = query.trim() !== '';

  useEffect(() => {
    if (!drawer) return;
    rootRef.current?.querySelector('.nav-active')?.scrollIntoView?.({ block: 'nearest' });
  }, [drawer]);

  const openModule = (key: string) => {
    open(key);
    onClose?.();
  };
  const openFirst = () => {
    const first = hits[0];
    if (!first) return;
    setQuery('');
    openModule(first.module.key);
  };
  const isOpen = (group: NavGroup, holdsActive: boolean) => stored[group.label] ?? holdsActive;
  const flip = (group: NavGroup, holdsActive: boolean) => {
    const next = { ...stored, [group.label]: !isOpen(group, holdsActive) };
    setStored(next);
    storageSetJson(storageKey, next);
  };

  const groupList = groups.map(({ group, modules: members }) => {
    const GroupIcon = group.icon;
    const holdsActive = members.some((m) => m.key === activeKey);
    if (group.items.length === 1 && members.length === 1) {
      const only = members[0] as ModuleInfo;
      return (
        <button
          key={group.label}
          type="button"
          className={only.key === activeKey ? 'nav-group nav-active' : 'nav-group'}
          title={group.label}
          onClick={() => openModule(only.key)}
        >
          <GroupIcon size={16} aria-hidden="true" />
          {collapsed ? <span className="sr-only">{group.label}</span> : <span className="grow">{group.label}</span>}
          {collapsed ? null : <ChevronRight size={14} aria-hidden="true" />}
        </button>
      );
    }
    const shown = isOpen(group, holdsActive);
    return (
      <div key={group.label} className="nav-section">
        <button
          type="button"
          className={holdsActive && !shown ? 'nav-group nav-active' : 'nav-group'}
          aria-expanded={shown}
          title={group.label}
          onClick={() => flip(group, holdsActive)}
        >
          <GroupIcon size={16} aria-hidden="true" />
          {collapsed ? <span className="sr-only">{group.label}</span> : <span className="grow">{group.label}</span>}
          {collapsed ? null : shown ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
        </button>
        {shown && !collapsed
          ? members.map((m) => (
              <ModuleButton key={m.key} module={m} active={m.key === activeKey} onOpen={() => openModule(m.key)} />
            ))
          : null}
      </div>
    );
  });

  const help = onHelp ? (
    <button type="button" className="nav-group" title="Help (F1)" onClick={onHelp}>
      <CircleHelp size={16} aria-hidden="true" />
      {collapsed ? <span className="sr-only">Help</span> : <span className="grow">Help</span>}
      {collapsed ? null : <kbd className="kbd">F1</kbd>}
    </button>
  ) : null;

  return (
    <aside ref={rootRef} className={collapsed ? 'sidebar sidebar-collapsed' : drawer ? 'sidebar sidebar-drawer' : 'sidebar'}>
      <div className="sidebar-head">
        <Pill size={30} aria-hidden="true" className="app-icon" />
        {collapsed ? null : (
          <div className="sidebar-brand">
            <b>{brand}</b>
            <small className="muted">by Orvisk</small>
          </div>
        )}
        {onClose ? (
          <button type="button" className="btn btn-sm btn-ghost" aria-label="Close menu" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        ) : null}
      </div>
      {collapsed ? null : (
        <div className="sidebar-search">
          <input
            type="search"
            placeholder="Search menu…"
            aria-label="Search menu"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                openFirst();
              } else if (event.key === 'Escape') {
                event.preventDefault();
                setQuery('');
              }
            }}
          />
          {query ? (
            <button type="button" className="btn btn-sm btn-ghost" aria-label="Clear" onClick={() => setQuery('')}>
              <X size={14} aria-hidden="true" />
            </button>
          ) : null}
        </div>
      )}
      {searching && !collapsed ? (
        <nav className="sidebar-nav" aria-label="Search results">
          {hits.length === 0 ? (
            <p className="muted nav-empty">No screen matches “{query}”.</p>
          ) : (
            hits.map(({ module, group }) => {
              const Icon = module.icon;
              return (
                <button
                  key={module.key}
                  type="button"
                  className="nav-item"
                  onClick={() => {
                    setQuery('');
                    openModule(module.key);
                  }}
                >
                  <Icon size={14} aria-hidden="true" />
                  <span className="grow">{module.title}</span>
                  <small className="muted">{group}</small>
                </button>
              );
            })
          )}
        </nav>
      ) : custom !== undefined && custom !== null ? (
        <>
          {custom}
          {help ? (
            <nav className="sidebar-nav" aria-label="More">
              {help}
            </nav>
          ) : null}
        </>
      ) : (
        <nav className="sidebar-nav" aria-label="Main menu">
          {groupList}
          {help}
        </nav>
      )}
      {footer}
      {collapsed ? null : (
        <div className="sidebar-foot muted">
          by <b>Orvisk</b>
        </div>
      )}
    </aside>
  );
}
