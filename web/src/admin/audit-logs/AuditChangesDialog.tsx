// The changes of one audit event: who, when, from where, and each field before and after.
import { Modal, formatDateTime } from '../../kit';
import { auditDiff, dialogTitle, userText, type AuditLog } from './audit';

export function AuditChangesDialog({ log, onClose }: { log: AuditLog | null; onClose: () => void }) {
  if (!log) return null;
  const rows = auditDiff(log.old_values, log.new_values);
  const changed = rows.filter((r) => r.changed).length;
  return (
    <Modal open onClose={onClose} size="lg" title={dialogTitle(log)}>
      <div className="audit-facts">
        <span>
          <b>When:</b> {formatDateTime(log.created_at)}
        </span>
        <span>
          <b>User:</b> {userText(log)}
        </span>
        <span>
          <b>IP:</b> {log.ip || '-'}
        </span>
        <span>
          <b>Changed fields:</b> {changed}
        </span>
      </div>
      {log.description ? <p>{log.description}</p> : null}
      {rows.length === 0 ? (
        <p className="muted">No field values recorded for this event.</p>
      ) : (
        <table className="table audit-changes">
          <thead>
            <tr>
              <th>Field</th>
              <th>Old</th>
              <th>New</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.field} className={r.changed ? 'audit-changed' : undefined}>
                <th scope="row">{r.field}</th>
                <td className="mono">{r.old}</td>
                <td className="mono">{r.new}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {log.user_agent ? <p className="muted small audit-agent">{log.user_agent}</p> : null}
    </Modal>
  );
}
