// The return against a bill: quantities per line, the refund mode and the reason; the Shop
// Server computes the refund, the dialog shows its own estimate before sending.
import { useState, type FormEvent } from 'react';
import { useSaleReturn } from '../../core/sales/returns';
import type { RefundMode, Sale } from '../../core/records';
import { Kbd, Modal, Spinner, cls, formatMonth, formatNumber, formatQty, useShortcut, useToast } from '../../kit';
import { returnFailureText, returnRows } from './return-rows';

export const REFUND_MODE_LABELS: Readonly<Record<RefundMode, string>> = { cash: 'Cash refund', credit_note: 'Credit note' };

export interface ReturnDialogProps {
  sale: Sale;
  onClose: () => void;
}

export function ReturnDialog({ sale, onClose }: ReturnDialogProps) {
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [mode, setMode] = useState<RefundMode>('cash');
  const [reason, setReason] = useState('');
  const [error, setError] = useState<string | null>(null);
  const saving = useSaleReturn();
  const toast = useToast();
  const result = returnRows(sale, typed);

  const save = (event?: FormEvent) => {
    event?.preventDefault();
    if (saving.isPending) return;
    if (result.error) {
      setError(result.error);
      return;
    }
    setError(null);
    const trimmed = reason.trim();
    saving.mutate(
      { id: sale.id, items: result.items, refund_mode: mode, reason: trimmed === '' ? null : trimmed },
      {
        onSuccess: () => {
          toast.success(`Return saved (${formatNumber(result.estimate)} approx.)`);
          onClose();
        },
        onError: (failure) => setError(returnFailureText(failure)),
      },
    );
  };
  useShortcut('confirm', () => save());

  return (
    <Modal
      open
      onClose={onClose}
      size="lg"
      title={`Sales return - ${sale.invoice_no}`}
      initialFocus=".return-qty:not([disabled])"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" form="sale-return-form" className="btn btn-danger" disabled={saving.isPending}>
            {saving.isPending ? <Spinner /> : null} Save return <Kbd action="confirm" />
          </button>
        </>
      }
    >
      <form id="sale-return-form" onSubmit={save} noValidate>
        <div className="history-scroll history-return-lines">
          <table className="table">
            <thead>
              <tr>
                <th>Item</th>
                <th>Batch</th>
                <th>Exp</th>
                <th className="num">Sold</th>
                <th className="num">Returned</th>
                <th className="num">Returnable</th>
                <th className="num">Rate</th>
                <th className="num">Return qty</th>
                <th className="num">Value</th>
              </tr>
            </thead>
            <tbody>
              {result.rows.map((row) => {
                const id = String(row.line.id);
                const none = row.returnable <= 0.0001;
                return (
                  <tr key={id} className={cls(none && 'row-muted', row.invalid && 'row-invalid')}>
                    <td>{row.line.item_name}</td>
                    <td className="mono">{row.line.batch_no ?? ''}</td>
                    <td>{formatMonth(row.line.expiry_date)}</td>
                    <td className="num">{formatQty(row.line.quantity)}</td>
                    <td className="num">{formatQty(row.line.returned_qty ?? 0)}</td>
                    <td className="num">{formatQty(row.returnable)}</td>
                    <td className="num">{formatNumber(row.line.rate)}</td>
                    <td className="num">
                      <input
                        className={cls('input', 'return-qty', row.invalid && 'is-invalid')}
                        style={{ width: 80, textAlign: 'right' }}
                        inputMode="decimal"
                        placeholder="0"
                        aria-label={`Return quantity for ${row.line.item_name}`}
                        aria-invalid={row.invalid || undefined}
                        disabled={none}
                        value={typed[id] ?? ''}
                        onChange={(e) => setTyped((t) => ({ ...t, [id]: e.target.value }))}
                      />
                    </td>
                    <td className="num">{formatNumber(row.value)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <div className="form-grid history-return-form">
          <label className="field">
            <span className="field-label">Refund mode</span>
            <select className="input" value={mode} onChange={(e) => setMode(e.target.value as RefundMode)}>
              <option value="cash">{REFUND_MODE_LABELS.cash}</option>
              <option value="credit_note">{REFUND_MODE_LABELS.credit_note}</option>
            </select>
          </label>
          <label className="field span-3">
            <span className="field-label">Reason</span>
            <input
              className="input"
              maxLength={255}
              placeholder="e.g. wrong item, expiry, doctor changed prescription"
              value={reason}
              onChange={(e) => setReason(e.target.value)}
            />
          </label>
        </div>
        <p className="history-estimate">
          Estimated return value: {formatNumber(result.estimate)} (server computes the final amount).
        </p>
        {error ? (
          <div className="error-box" role="alert">
            {error}
          </div>
        ) : null}
      </form>
    </Modal>
  );
}
