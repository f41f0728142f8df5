// The permission catalogue as chips grouped by module, in role mode (ticks) or user mode (overrides).
import { Check, Minus, X } from 'lucide-react';
import { cls } from '../../kit';
import { HINTS, filterPerms, groupPerms, humanize, type ChipState, type Permission } from './rights';

export interface PermissionGridProps {
  perms: readonly Permission[];
  filter: string;
  mode: 'role' | 'user';
  isOn?: (key: string) => boolean;
  userState?: (key: string) => ChipState;
  onToggle: (key: string) => void;
  onGroup?: (keys: string[], on: boolean) => void;
  disabled?: boolean;
}

const ICONS = { role: Check, granted: Check, blocked: X, none: Minus } as const;

export function PermissionGrid({ perms, filter, mode, isOn, userState, onToggle, onGroup, disabled }: PermissionGridProps) {
  const stateOf = (key: string): ChipState => (mode === 'role' ? (isOn?.(key) ? 'role' : 'none') : (userState?.(key) ?? 'none'));
  return (
    <div className="perm-grid">
      {groupPerms(filterPerms(perms, filter)).map((g) => {
        const on = g.perms.filter((p) => ['role', 'granted'].includes(stateOf(p.key))).length;
        const keys = g.perms.map((p) => p.key);
        return (
          <section key={g.module} className="card perm-group">
            <header className="perm-head">
              <b>{humanize(g.module)}</b>
              <span className="muted small">
                {on}/{g.perms.length}
              </span>
              {mode === 'role' && !disabled && onGroup ? (
                <span className="perm-links">
                  <button type="button" className="link-btn" onClick={() => onGroup(keys, true)}>
                    All
                  </button>
                  <button type="button" className="link-btn" onClick={() => onGroup(keys, false)}>
                    None
                  </button>
                </span>
              ) : null}
            </header>
            <div className="perm-chips">
              {g.perms.map((p) => {
                const state = stateOf(p.key);
                const Icon = ICONS[state];
                return (
                  <button
                    key={p.key}
                    type="button"
                    className={cls('perm-chip', `perm-${state}`)}
                    title={`${HINTS[mode][state] ?? ''} (${p.key})`}
                    aria-pressed={state === 'role' || state === 'granted'}
                    disabled={disabled}
                    onClick={() => onToggle(p.key)}
                  >
                    <Icon size={12} aria-hidden /> {p.label}
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}
    </div>
  );
}
