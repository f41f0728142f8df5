import { LogOut, Menu, Moon, ShieldCheck, Sun } from 'lucide-react';
import { useRef, useState } from 'react';
import { useAuth } from '../../core/session';
import { initials } from '../../core/shell';
import { useOutsidePress, useWorkspace } from '../../core/workspace';
import { useTheme } from '../../kit';
import { CONSOLE_TOP_MENU } from '../registry';

function TopMenu() {
  const { tabs, activeId, modules, canOpen, open } = useWorkspace();
  const active = tabs.find((t) => t.id === activeId)?.key ?? null;
  const shown = CONSOLE_TOP_MENU.filter((e) => modules[e.key] && canOpen(modules[e.key]!));
  return (
    <nav className="top-menu" aria-label="Top menu">
      {shown.map((e) => {
        const lit = active === e.key || (!!active && !!e.match?.includes(active));
        return (
          <button key={e.key} type="button" className={lit ? 'topmenu-item active' : 'topmenu-item'} onClick={() => open(e.key)}>
            {e.label}
          </button>
        );
      })}
    </nav>
  );
}

function UserChip() {
  const { session, logout } = useAuth();
  const [shown, setShown] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(ref, shown, () => setShown(false));
  const user = session?.user;
  return (
    <div className="sa-user" ref={ref}>
      <button type="button" className="sa-user-chip" aria-expanded={shown} aria-haspopup="menu" onClick={() => setShown((s) => !s)}>
        <span className="avatar" aria-hidden="true">
          {initials(user?.name)}
        </span>
        <span className="sa-user-text">
          <b>{user?.name}</b>
          <small>{user?.email}</small>
        </span>
      </button>
      {shown ? (
        <div className="menu-pop menu-pop-right" role="menu" aria-label="Platform administration">
          <div className="menu-label">Platform administration</div>
          <button type="button" role="menuitem" className="menu-row danger" onClick={() => void logout()}>
            <LogOut size={14} aria-hidden="true" /> Logout
          </button>
        </div>
      ) : null}
    </div>
  );
}

/** The console's top bar: sidebar toggle, top menu, role pill, theme and the user chip. */
export function ConsoleTopBar({ onToggle }: { onToggle: () => void }) {
  const { session } = useAuth();
  const { theme, toggle } = useTheme();
  return (
    <header className="topbar top-bar">
      <button type="button" className="btn btn-sm btn-ghost" aria-label="Toggle sidebar" onClick={onToggle}>
        <Menu size={16} aria-hidden="true" />
      </button>
      <TopMenu />
      <span className="grow" />
      <span className="sa-pill" title="Platform super admin">
        <ShieldCheck size={13} aria-hidden="true" />
        <span className="sa-pill-text">{session?.user?.platform_role_label || 'Super Admin'}</span>
      </span>
      <button
        type="button"
        className="btn btn-sm btn-ghost"
        aria-label="Toggle theme"
        title={theme === 'dark' ? 'Light mode' : 'Dark mode'}
        onClick={toggle}
      >
        {theme === 'dark' ? <Sun size={16} aria-hidden="true" /> : <Moon size={16} aria-hidden="true" />}
      </button>
      <UserChip />
    </header>
  );
}
