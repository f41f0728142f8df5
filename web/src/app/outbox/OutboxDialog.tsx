import { useCallback, useEffect, useState } from 'react';
import {
  BOOKED_ALREADY,
  CONFIRM_FIRST,
  clearSyncedRows,
  discardOutboxRow,
  onOutboxChange,
  outboxRows,
  outboxSyncing,
  storagePersistent,
  syncOutbox,
  VOLATILE_STORAGE_WARNING,
  type OutboxEntry,
  type OutboxStatus,
} from '../../core/outbox';
import { formatNumber } from '../../core/money';
import { Badge, formatDateTime, Modal, useDialogs, useToast, type BadgeTone } from '../../kit';

const TONES: Record<OutboxStatus, BadgeTone> = {
  synced: 'green',
  pending: 'yellow',
  sending: 'blue',
  failed: 'red',
  conflict: 'gray',
};

type Notice = { tone: 'info' | 'error'; text: string } | null;

/**
 * The bills kept on this device for the current shop and branch, with retry and discard.
 * A discard that the server answers with "booked" turns the row synced and says so; one it
 * cannot confirm is refused.
 */
export function OutboxDialog({ onClose }: { onClose: () => void }) {
  const [rows, setRows] = useState<OutboxEntry[]>([]);
  const [syncing, setSyncing] = useState(outboxSyncing());
  const [discarding, setDiscarding] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [volatile, setVolatile] = useState(false);
  const dialogs = useDialogs();
  const toast = useToast();

  const reload = useCallback(() => {
    setSyncing(outboxSyncing());
    outboxRows()
      .then(async (list) => {
        setRows(list);
        const waiting = list.some((r) => r.status !== 'synced');
        setVolatile(waiting && !(await storagePersistent()));
      })
      .catch(() => setRows([]));
  }, []);

  useEffect(() => {
    reload();
    return onOutboxChange(reload);
  }, [reload]);

  const discard = async (row: OutboxEntry) => {
    const yes = await dialogs.confirm('Discard this offline bill? It will NOT be sent to the server.', {
      danger: true,
      confirmText: 'Discard',
    });
    if (!yes) return;
    setNotice(null);
    setDiscarding(row.client_uuid);
    try {
      const outcome = await discardOutboxRow(row.client_uuid).catch(() => ({ kind: 'unconfirmed' as const }));
      if (outcome.kind === 'booked') setNotice({ tone: 'info', text: BOOKED_ALREADY(outcome.invoice_no) });
      else if (outcome.kind === 'unconfirmed') setNotice({ tone: 'error', text: CONFIRM_FIRST });
    } finally {
      setDiscarding(null);
    }
  };

  const syncNow = async () => {
    const result = await syncOutbox({ includeFailed: true }).catch(() => undefined);
    if (result) toast.info(`Synced ${result.synced}, failed ${result.failed}`);
    else toast.info(navigator.onLine === false ? 'Still offline' : 'Sync already running');
  };

  const conflict = rows.some((r) => r.status === 'conflict');
  return (
    <Modal
      open
      onClose={onClose}
      size="xl"
      title="Offline bills (outbox)"
      footer={
        <>
          <button type="button" className="btn" onClick={() => void clearSyncedRows()}>
            Clear synced
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void syncNow()}>
            Sync now (retry failed)
          </button>
        </>
      }
    >
      <p>
        Bills saved while offline are stored on this device and sent automatically when the connection returns. Each
        has a permanent offline ID, so re-sending can never create a duplicate invoice.
      </p>
      {volatile ? (
        <div className="alert alert-warn" role="note">
          {VOLATILE_STORAGE_WARNING}
        </div>
      ) : null}
      {notice ? (
        <div className={notice.tone === 'error' ? 'alert alert-error' : 'alert alert-info'} role={notice.tone === 'error' ? 'alert' : 'status'}>
          {notice.text}
        </div>
      ) : null}
      {conflict ? (
        <div className="alert alert-error" role="alert">
          <strong>STOCK CONFLICT:</strong> the shop server&apos;s stock changed while this device was offline (another
          counter sold the same batch). These bills were not booked. Add the missing stock / pick another batch and
          press Sync again, or discard the bill and make it again.
        </div>
      ) : null}
      <div className="outbox-table">
        <table className="table">
          <thead>
            <tr>
              <th>Saved</th>
              <th>Offline ID</th>
              <th>Customer</th>
              <th className="num">Amount</th>
              <th>Status</th>
              <th>Server invoice</th>
              <th>Error</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={8} className="muted">
                  Outbox is empty.
                </td>
              </tr>
            ) : (
              rows.map((row) => (
                <tr key={row.client_uuid}>
                  <td>{formatDateTime(row.created_at)}</td>
                  <td className="mono">{row.client_uuid.slice(0, 8)}…</td>
                  <td>{row.customer_name || 'Walk in'}</td>
                  <td className="num">{row.amount === undefined ? '' : formatNumber(row.amount)}</td>
                  <td>
                    <Badge tone={TONES[row.status]}>{row.status}</Badge>
                  </td>
                  <td>{row.invoice_no ?? ''}</td>
                  <td>
                    <small className="err-text">{row.last_error ?? ''}</small>
                  </td>
                  <td>
                    {row.status === 'synced' || row.status === 'sending' ? null : (
                      <button
                        type="button"
                        className="btn btn-sm btn-danger"
                        disabled={syncing || discarding !== null}
                        title={syncing ? 'Wait for the running sync to finish' : undefined}
                        onClick={() => void discard(row)}
                      >
                        Discard
                      </button>
                    )}
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </Modal>
  );
}
