// The signed-in devices of a user: one row per token, with a sign-out button.
import { LogOut, Monitor } from 'lucide-react';
import { deviceLabel } from '../../core/auth';
import { Badge, formatDateTime } from '../../kit';
import type { SignInSession } from './users';

export interface SessionsTableProps {
  rows: readonly SignInSession[];
  loading?: boolean;
  onRevoke: (row: SignInSession) => void;
  busyId?: SignInSession['id'] | null;
}

export function SessionsTable({ rows, loading, onRevoke, busyId }: SessionsTableProps) {
  if (loading) return <p className="muted">Loading devices…</p>;
  if (rows.length === 0) return <p className="muted">No signed-in devices.</p>;
  return (
    <div className="table-wrap">
      <table className="table sessions-table">
        <thead>
          <tr>
            <th>Device</th>
            <th>IP</th>
            <th>Signed in</th>
            <th>Last active</th>
            <th>Expires</th>
            <th aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={String(r.id)} className={r.current ? 'session-current' : undefined}>
              <td title={r.user_agent || r.name}>
                <Monitor size={14} aria-hidden /> {r.user_agent ? deviceLabel(r.user_agent) : r.name}{' '}
                {r.current ? <Badge tone="green">this device</Badge> : null}{' '}
                {r.kind === 'impersonation' ? <Badge tone="purple">support login</Badge> : null}
              </td>
              <td className="mono">{r.ip || '-'}</td>
              <td>{formatDateTime(r.created_at)}</td>
              <td>{formatDateTime(r.last_used_at)}</td>
              <td>{formatDateTime(r.expires_at)}</td>
              <td>
                <button
                  type="button"
                  className="btn btn-sm"
                  title="Sign this device out"
                  disabled={busyId === r.id}
                  onClick={() => onRevoke(r)}
                >
                  <LogOut size={13} aria-hidden /> {r.current ? 'Sign out' : 'Revoke'}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
