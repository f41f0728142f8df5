import { ChevronDown, Keyboard, LifeBuoy, LogOut, Moon, Sun } from 'lucide-react';
import { useCallback, useRef, useState } from 'react';
import { isNativeApp } from '../../core/bridge';
import { useAuth } from '../../core/session';
import { initials } from '../../core/shell';
import { useOutsidePress, useWorkspace } from '../../core/workspace';
import { useTheme } from '../../kit';

/** The user's chip and its menu: branches, support, shortcuts and sign-out. */
export function UserMenu({ compact = false }: { compact?: boolean }) {
  const { session, switchBranch, logout } = useAuth();
  const { open } = useWorkspace();
  const { theme, toggle } = useTheme();
  const [shown, setShown] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);

  const hide = useCallback(() => setShown(false), []);
  useOutsidePress(rootRef, shown, hide);

  const name = session?.user?.name ?? '';
  const branches = session?.branches ?? [];
  const current = session?.branch?.id;
  const place = session?.branch?.name ?? session?.company?.name ?? '';
  const choose = (run: () => void) => () => {
    setShown(false);
    run();
  };

  return (
    <div className="user-menu" ref={rootRef}>
      <button
        type="button"
        className="user-chip"
        aria-haspopup="menu"
        aria-expanded={shown}
        aria-label="User menu"
        onClick={() => setShown((s) => !s)}
      >
        <span className="avatar" aria-hidden="true">
          {initials(name)}
        </span>
        {compact ? null : (
          <>
            <span className="user-chip-text">
              <b>{name}</b>
              <small className="muted" data-testid="current-branch">
                {place}
              </small>
            </span>
            <ChevronDown size={14} aria-hidden="true" />
          </>
        )}
      </button>
      {shown ? (
        <div className="menu-pop menu-pop-right" role="menu">
          <div className="menu-heading">{session?.company?.name}</div>
          {branches.length > 1 ? (
            <>
              <div className="menu-heading muted">Switch branch</div>
              {branches.map((b) => (
                <button
                  key={b.id}
                  type="button"
                  role="menuitem"
                  className={b.id === current ? 'menu-row menu-row-current' : 'menu-row'}
                  aria-current={b.id === current ? 'true' : undefined}
                  onClick={choose(() => void switchBranch(b.id))}
                >
                  {b.name} {b.code ? <small className="muted">{b.code}</small> : null}
                </button>
              ))}
            </>
          ) : null}
          {compact ? (
            <button type="button" role="menuitem" className="menu-row" onClick={choose(toggle)}>
              {theme === 'dark' ? <Sun size={14} aria-hidden="true" /> : <Moon size={14} aria-hidden="true" />}{' '}
              {theme === 'dark' ? 'Light mode' : 'Dark mode'}
            </button>
          ) : null}
          <button type="button" role="menuitem" className="menu-row" onClick={choose(() => open('support'))}>
            <LifeBuoy size={14} aria-hidden="true" /> Support
          </button>
          {isNativeApp() ? null : (
            <button type="button" role="menuitem" className="menu-row" onClick={choose(() => open('keyboard'))}>
              <Keyboard size={14} aria-hidden="true" /> Keyboard shortcuts
            </button>
          )}
          <button type="button" role="menuitem" className="menu-row menu-row-danger" onClick={choose(() => void logout())}>
            <LogOut size={14} aria-hidden="true" /> Logout
          </button>
        </div>
      ) : null}
    </div>
  );
}
