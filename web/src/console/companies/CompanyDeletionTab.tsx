import { Fragment, type ReactNode } from 'react';
import type { DeletionRequest } from '../../core/records';
import { Empty, StatusBadge, formatDateTime, useDialogs } from '../../kit';
import { adminPost, useAdminAction } from '../api';
import { deletionActions } from './deletion';
import './deletion.css';

const when = (value?: string | null) => (value ? formatDateTime(value) : '-');

/** A company's deletion request: its state, and verify or cancel while it is open. */
export function CompanyDeletionTab({
  deletion,
  onChanged,
}: {
  company: { id: number; name: string; status?: string };
  deletion: DeletionRequest | null;
  onChanged: () => void;
}) {
  const dialogs = useDialogs();
  const { run, busy } = useAdminAction();
  if (!deletion) return <Empty>No deletion request for this company.</Empty>;

  const actions = deletionActions(deletion.status);
  const verify = async () => {
    const yes = await dialogs.confirm(
      'Verify this deletion request? The company data is archived and the company is emailed; data is purged after the retention period.',
      { danger: true, confirmText: 'Verify & archive' },
    );
    if (!yes) return;
    if ((await run(() => adminPost(`/deletion-requests/${deletion.id}/verify`), 'Deletion verified - archive created')) !== undefined)
      onChanged();
  };
  const cancel = async () => {
    if (!(await dialogs.confirm('Cancel this deletion request?', { confirmText: 'Cancel request' }))) return;
    if ((await run(() => adminPost(`/deletion-requests/${deletion.id}/cancel`), 'Deletion request cancelled')) !== undefined) onChanged();
  };

  const rows: [string, ReactNode][] = [
    ['Status', <StatusBadge key="status" status={deletion.status} />],
    ['Reason', deletion.reason || '-'],
    ['Retention', `${deletion.retention_days ?? '-'} days`],
    ['Requested', when(deletion.created_at)],
    ['Scheduled for', when(deletion.scheduled_for)],
    ['Company notified', when(deletion.notified_at)],
    ['Archive backup', deletion.archive_backup_id ? `#${deletion.archive_backup_id}` : '-'],
  ];
  if (deletion.deleted_at_final) rows.push(['Purged', when(deletion.deleted_at_final)]);

  return (
    <div className="card">
      <dl className="sa-kv">
        {rows.map(([label, value]) => (
          <Fragment key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </Fragment>
        ))}
      </dl>
      {actions.verify || actions.cancel ? (
        <div className="sa-deletion-actions">
          {actions.verify ? (
            <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void verify()}>
              Verify (archive + email)
            </button>
          ) : null}
          <button type="button" className="btn" disabled={busy} onClick={() => void cancel()}>
            Cancel request
          </button>
        </div>
      ) : null}
    </div>
  );
}
