// Archive & purge: what lies beyond the retention periods, and the purge of old logs behind a
// typed confirmation (the server also wants a backup from the last 24 hours).
import { useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Badge, Modal, formatDateTime, useToast } from '../../kit';
import { FRESH, purgeableKinds, purgedTotal, type DataRetentionInfo } from './support-access';

export function ArchivePurgePanel() {
  const query = useList<{ data?: DataRetentionInfo }>('/data-retention', null, FRESH);
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const info = query.data?.data;
  if (!info) return null;

  const toPurge = purgeableKinds(info);
  const close = () => {
    setOpen(false);
    setTyped('');
  };
  const purge = async () => {
    if (typed !== info.confirm_text || busy) return;
    setBusy(true);
    try {
      const answer = await apiClient.post<{ data?: { deleted?: Record<string, unknown> } }>('/data-retention/purge', { confirm: typed });
      toast.success(`Purged ${purgedTotal(answer.data?.data?.deleted)} old records`);
      close();
      void query.refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="span-4 archive-purge">
      <p className="muted">
        Older than the retention period: business data before {info.cutoffs.business_before ?? '-'} (archived, kept), logs before{' '}
        {info.cutoffs.logs_before} (may be purged). Last backup: {info.last_backup ? formatDateTime(info.last_backup) : 'none'}.
      </p>
      <table className="table table-plain">
        <thead>
          <tr>
            <th>Records</th>
            <th className="num">Older than retention</th>
            <th>Action</th>
          </tr>
        </thead>
        <tbody>
          {Object.entries(info.records).map(([kind, row]) => (
            <tr key={kind}>
              <td>{row.label}</td>
              <td className="num">{row.count}</td>
              <td>
                {row.purgeable ? <Badge tone={row.count > 0 ? 'orange' : 'gray'}>can be purged</Badge> : <Badge tone="green">kept (legal)</Badge>}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="btn btn-danger" disabled={toPurge.length === 0} onClick={() => setOpen(true)}>
        Purge old logs…
      </button>
      <Modal
        open={open}
        onClose={close}
        size="md"
        title="Permanently delete old records"
        footer={
          <>
            <button type="button" className="btn" onClick={close}>
              Cancel
            </button>
            <button type="button" className="btn btn-danger" disabled={typed !== info.confirm_text || busy} onClick={() => void purge()}>
              Delete permanently
            </button>
          </>
        }
      >
        <p>These will be deleted for ever:</p>
        <ul>
          {toPurge.map((k) => (
            <li key={k.label}>
              {k.label}: {k.count}
            </li>
          ))}
        </ul>
        <p className="muted">
          A successful backup from the last 24 hours is required (take one in Cloud Backup &amp; Sync first). Bills, purchases and accounts
          are never deleted here.
        </p>
        <label className="field">
          <span className="field-label">Type {info.confirm_text}</span>
          <input value={typed} autoComplete="off" onChange={(e) => setTyped(e.target.value)} />
        </label>
      </Modal>
    </div>
  );
}
