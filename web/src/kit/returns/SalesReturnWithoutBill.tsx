import { useQueryClient } from '@tanstack/react-query';
import { Trash2, Undo2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { Modal } from '../dialogs/Modal';
import { PdfButton } from '../files/PdfButton';
import { formatMonth, formatNumber, formatQty, uuid } from '../format/format';
import { Kbd, useShortcut } from '../keyboard/ShortcutProvider';
import { ItemSearch } from '../pickers/ItemSearch';
import { useToast } from '../toast/ToastProvider';
import {
  EMPTY_FORM,
  RETURN_REFUND_MODES,
  lineAmount,
  lineFromHit,
  refundModeLabel,
  refundTotal,
  returnBody,
  typedNumber,
  withBatch,
  type ReturnForm,
  type ReturnLine,
  type ReturnRefundMode,
} from './return-lines';
import './returns.css';

export const RETURN_HINT =
  'For customers who bring medicine back without the bill. Choose the item and batch (the batch printed on the strip), quantity and refund rate (default MRP).';
const SEARCH_PARAMS = { include_empty: 1 };

interface Saved {
  id: number | string;
  return_no: string;
  amount: number | string;
  refund_mode: ReturnRefundMode;
}

export interface SalesReturnWithoutBillProps {
  open: boolean;
  onClose: () => void;
}

/** The return without a bill (Alt+R): everything typed is discarded when it closes. */
export function SalesReturnWithoutBill({ open, onClose }: SalesReturnWithoutBillProps) {
  return open ? <ReturnDialog onClose={onClose} /> : null;
}

function SaveKey({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  return null;
}

function ReturnDialog({ onClose }: { onClose: () => void }) {
  const client = useQueryClient();
  const toast = useToast();
  const [lines, setLines] = useState<ReturnLine[]>([]);
  const [form, setForm] = useState<ReturnForm>(EMPTY_FORM);
  const [errors, setErrors] = useState<Record<string, string[]>>({});
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<Saved | null>(null);
  const savingRef = useRef(false);
  // Made at the first attempt and kept until success or "New return": a retried save of a
  // return whose answer was lost is booked once.
  const clientUuid = useRef<string | null>(null);

  const update = (key: string, change: (line: ReturnLine) => ReturnLine) =>
    setLines((all) => all.map((line) => (line.key === key ? change(line) : line)));

  const save = async () => {
    if (saved || lines.length === 0 || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    clientUuid.current ??= uuid();
    try {
      const { data } = await apiClient.post<{ data: Saved }>('/sales-returns/without-bill', returnBody(lines, form, clientUuid.current));
      const result = data.data;
      setSaved(result);
      setErrors({});
      clientUuid.current = null;
      toast.success(`Return ${result.return_no} saved - refund ₹${formatNumber(result.amount)}. Stock added back.`);
      void invalidatePrefixes(client, '/inventory', '/sales', '/items');
    } catch (failure) {
      setErrors(validationErrors(failure));
      toast.error(errorMessage(failure));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const reset = () => {
    setLines([]);
    setForm(EMPTY_FORM);
    setErrors({});
    setSaved(null);
    clientUuid.current = null;
  };

  const footer = saved ? (
    <>
      <PdfButton path={`/sales-returns/${String(saved.id)}/pdf`} name={`${saved.return_no}.pdf`} label="Return slip PDF" />
      <span className="grow" />
      <button type="button" className="btn" onClick={reset}>
        New return
      </button>
      <button type="button" className="btn btn-primary" onClick={onClose}>
        Close
      </button>
    </>
  ) : (
    <>
      <span className="grow return-total">
        Refund: <b className="money">{`₹ ${refundTotal(lines)}`}</b>
      </span>
      <button type="button" className="btn" onClick={onClose}>
        Cancel <Kbd k="Esc" />
      </button>
      <button type="button" className="btn btn-danger" disabled={lines.length === 0 || saving} onClick={() => void save()}>
        Save return <Kbd k="Ctrl+S" />
      </button>
    </>
  );

  return (
    <Modal
      open
      onClose={onClose}
      size="xl"
      title={
        <>
          <Undo2 size={16} aria-hidden="true" /> Sales return without bill
        </>
      }
      footer={footer}
    >
      <SaveKey onSave={() => void save()} />
      {saved ? (
        <p className="alert alert-success">
          {`Return ${saved.return_no} saved - ₹ ${formatNumber(saved.amount)} refunded (${refundModeLabel(saved.refund_mode)}). Items are back in stock.`}
        </p>
      ) : (
        <div className="return-form">
          <p className="muted small">{RETURN_HINT}</p>
          <ItemSearch
            autoFocus
            showRate={false}
            params={SEARCH_PARAMS}
            placeholder="Scan / type the returned medicine…"
            onPick={(item) => setLines((all) => [...all, lineFromHit(item)])}
          />
          {errors.items ? <p className="field-error">{errors.items[0]}</p> : null}
          <div className="dt-scroll">
            <table className="table return-lines">
              <thead>
                <tr>
                  <th>Item</th>
                  <th>Batch</th>
                  <th className="num">Qty</th>
                  <th className="num">Rate (incl. GST)</th>
                  <th className="num">Amount</th>
                  <th aria-label="Remove" />
                </tr>
              </thead>
              <tbody>
                {lines.length === 0 ? (
                  <tr>
                    <td colSpan={6} className="muted">
                      Add the returned items above.
                    </td>
                  </tr>
                ) : (
                  lines.map((line, i) => (
                    <LineRow
                      key={line.key}
                      line={line}
                      errors={lineErrors(errors, i)}
                      onChange={(change) => update(line.key, change)}
                      onRemove={() => setLines((all) => all.filter((l) => l.key !== line.key))}
                    />
                  ))
                )}
              </tbody>
            </table>
          </div>
          <div className="form-grid">
            <label className="field">
              <span className="field-label">Customer name (optional)</span>
              <input className="input" value={form.customer_name} onChange={(e) => setForm({ ...form, customer_name: e.target.value })} />
            </label>
            <label className="field">
              <span className="field-label">Mobile (optional)</span>
              <input
                className="input"
                inputMode="tel"
                value={form.customer_phone}
                onChange={(e) => setForm({ ...form, customer_phone: e.target.value })}
              />
            </label>
            <label className="field">
              <span className="field-label">Refund by</span>
              <select
                className="input"
                value={form.refund_mode}
                onChange={(e) => setForm({ ...form, refund_mode: e.target.value as ReturnRefundMode })}
              >
                {RETURN_REFUND_MODES.map((m) => (
                  <option key={m.value} value={m.value}>
                    {m.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="field span-3">
              <span className="field-label">Reason</span>
              <input className="input" value={form.reason} onChange={(e) => setForm({ ...form, reason: e.target.value })} />
            </label>
          </div>
        </div>
      )}
    </Modal>
  );
}

/** The messages of line i, by field ("items.0.quantity" → quantity). */
function lineErrors(errors: Record<string, string[]>, i: number): string[] {
  const prefix = `items.${i}`;
  return Object.entries(errors)
    .filter(([field]) => field === prefix || field.startsWith(`${prefix}.`))
    .flatMap(([, messages]) => messages);
}

function LineRow({
  line,
  errors,
  onChange,
  onRemove,
}: {
  line: ReturnLine;
  errors: string[];
  onChange: (change: (line: ReturnLine) => ReturnLine) => void;
  onRemove: () => void;
}) {
  const { item } = line;
  const settle = (field: 'qty' | 'rate') => onChange((l) => ({ ...l, [field]: String(typedNumber(l[field])) }));
  return (
    <>
      <tr className={errors.length ? 'row-error' : undefined}>
        <td>
          <b>{item.name}</b>
          <div className="muted small">{`${item.pack_size ?? ''} · GST ${formatQty(item.gst_rate)}%`}</div>
        </td>
        <td>
          <select
            className="input input-sm"
            aria-label={`Batch of ${item.name}`}
            value={line.batch_id === null ? '' : String(line.batch_id)}
            onChange={(e) => {
              const chosen = item.batches.find((b) => String(b.id) === e.target.value);
              onChange((l) => withBatch(l, chosen ? chosen.id : null));
            }}
          >
            {item.batches.length === 0 ? <option value="">newest batch</option> : null}
            {item.batches.map((b) => (
              <option key={b.id} value={String(b.id)}>
                {`${b.batch_no} · ${formatMonth(b.expiry_date)} · MRP ${formatNumber(b.mrp)}`}
              </option>
            ))}
          </select>
        </td>
        <td className="num">
          <input
            className="input input-sm num"
            inputMode="decimal"
            aria-label={`Qty of ${item.name}`}
            value={line.qty}
            onChange={(e) => onChange((l) => ({ ...l, qty: e.target.value }))}
            onBlur={() => settle('qty')}
          />
        </td>
        <td className="num">
          <input
            className="input input-sm num"
            inputMode="decimal"
            aria-label={`Rate of ${item.name}`}
            value={line.rate}
            onChange={(e) => onChange((l) => ({ ...l, rate: e.target.value }))}
            onBlur={() => settle('rate')}
          />
        </td>
        <td className="num money">{formatNumber(lineAmount(line))}</td>
        <td>
          <button type="button" className="icon-btn" title="Remove" aria-label={`Remove ${item.name}`} onClick={onRemove}>
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </td>
      </tr>
      {errors.length ? (
        <tr>
          <td colSpan={6} className="field-error" role="alert">
            {errors.join(' ')}
          </td>
        </tr>
      ) : null}
    </>
  );
}
