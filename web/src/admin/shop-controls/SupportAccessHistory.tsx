// Who from support signed in to this shop, as whom, why, and whether it is still open.
import { useList } from '../../core/data';
import { Badge, formatDateTime } from '../../kit';
import { FRESH, accessStatus, type SupportAccessEntry } from './support-access';

export function SupportAccessHistory() {
  const query = useList<{ data?: SupportAccessEntry[]; log_enabled?: boolean }>('/support-access', null, FRESH);
  const answer = query.data;
  if (!answer) return null;
  if (answer.log_enabled === false) return <p className="muted span-4">History is switched off for this shop.</p>;
  const rows = answer.data ?? [];
  if (rows.length === 0) return <p className="muted span-4">Quillmere support has not logged in to this shop.</p>;
  const now = Date.now();
  return (
    <table className="table table-plain span-4" aria-label="Support access history">
      <thead>
        <tr>
          <th>When</th>
          <th>Support person</th>
          <th>As user</th>
          <th>Reason</th>
          <th className="num">Changes</th>
          <th>Status</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => {
          const status = accessStatus(row, now);
          return (
            <tr key={row.id}>
              <td>{formatDateTime(row.started_at)}</td>
              <td>{row.admin?.name || '-'}</td>
              <td>{row.target?.name || '-'}</td>
              <td>
                {row.reason}
                {row.ticket_ref ? <span className="muted"> ({row.ticket_ref})</span> : null}
              </td>
              <td className="num">{row.actions_count}</td>
              <td>
                <Badge tone={status === 'Ended' ? 'gray' : 'orange'}>{status}</Badge>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
