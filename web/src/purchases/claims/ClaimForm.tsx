// The claim memo form: supplier, kind, date, reason and remarks; lines by item search (a
// batch, or goods not in stock) or from the supplier's expired and near-expiry stock; saved
// as one request that takes the goods out of stock.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import {
  CLAIM_REASONS,
  CLAIM_TYPES,
  CLAIM_TYPE_LABELS,
  type Claim,
  type ClaimReason,
  type ClaimType,
  type ExpiryClaimRow,
  type Id,
  type ItemLookupHit,
} from '../../core/records';
import {
  Combobox,
  Field,
  ItemSearch,
  Kbd,
  Modal,
  cls,
  formatMonth,
  formatNumber,
  formatQty,
  today,
  useShortcut,
  useToast,
} from '../../kit';
import {
  CHOOSE_SUPPLIER_TEXT,
  CLAIM_STALE_PATHS,
  DEFAULT_EXPIRY_DAYS,
  NO_BATCH_TEXT,
  NO_EXPIRY_STOCK_TEXT,
  addExpiryRows,
  checkClaim,
  claimInput,
  claimTotals,
  emptyHeader,
  footerText,
  headerOf,
  lineAmount,
  lineFromPick,
  linesOf,
  type ClaimFormLine,
  type ClaimHeader,
} from './claim-rules';

function SaveKeys({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  return null;
}

export function BatchChooser({ item, onChoose, onClose }: { item: ItemLookupHit; onChoose: (batchIndex: number | null) => void; onClose: () => void }) {
  return (
    <Modal open size="md" title={`Batch of ${item.name}`} onClose={onClose}>
      <div className="claim-batches" role="list">
        {item.batches.map((b, i) => (
          <button key={String(b.id)} type="button" role="listitem" className="claim-batch" onClick={() => onChoose(i)}>
            <b>{b.batch_no}</b>
            <span>{formatMonth(b.expiry_date)}</span>
            <span>stock {formatQty(b.quantity)}</span>
            <span>MRP {formatNumber(b.mrp)}</span>
          </button>
        ))}
        <button type="button" role="listitem" className="claim-batch muted" onClick={() => onChoose(null)}>
          {NO_BATCH_TEXT}
        </button>
      </div>
    </Modal>
  );
}

type NumberField = 'quantity' | 'free_qty' | 'rate' | 'gst_rate';
const NUMBER_LABELS: Record<NumberField, string> = { quantity: 'Qty', free_qty: 'Free', rate: 'Rate', gst_rate: 'GST%' };

export interface ClaimFormProps {
  /** The memo edited; a new one without. */
  claim?: Claim | null;
  onClose: () => void;
  onSaved: (id: Id) => void;
}

export function ClaimForm({ claim, onClose, onSaved }: ClaimFormProps) {
  const toast = useToast();
  const client = useQueryClient();
  const [header, setHeader] = useState<ClaimHeader>(() => (claim ? headerOf(claim) : emptyHeader(today())));
  const [lines, setLines] = useState<ClaimFormLine[]>(() => (claim ? linesOf(claim) : []));
  const [days, setDays] = useState(DEFAULT_EXPIRY_DAYS);
  const [choosing, setChoosing] = useState<ItemLookupHit | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string[]>>({});
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const [loadingExpiry, setLoadingExpiry] = useState(false);
  const type = header.claim_type;
  const taxed = type === 'tax_invoice';
  const totals = claimTotals(lines, type);

  const set = <K extends keyof ClaimHeader>(key: K, value: ClaimHeader[K]) => setHeader((h) => ({ ...h, [key]: value }));
  const setField = (key: number, field: NumberField, value: string) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, [field]: value } : l)));

  const pick = (item: ItemLookupHit) => {
    if (item.batches.length === 1) setLines((ls) => lineFromPick(ls, item, item.batches[0]));
    else setChoosing(item);
  };

  const loadExpiry = async () => {
    if (header.supplier_id == null) {
      toast.error(CHOOSE_SUPPLIER_TEXT);
      return;
    }
    setLoadingExpiry(true);
    try {
      const answer = (await apiClient.get('/claims/expiry', { params: { supplier_id: header.supplier_id, days: Number(days) } })).data as {
        data?: ExpiryClaimRow[];
      };
      const rows = Array.isArray(answer.data) ? answer.data : [];
      if (rows.length === 0) {
        toast.info(NO_EXPIRY_STOCK_TEXT);
        return;
      }
      setLines((ls) => addExpiryRows(ls, rows));
      set('reason', 'expiry');
    } catch (failure) {
      toast.error(errorMessage(failure));
    } finally {
      setLoadingExpiry(false);
    }
  };

  const save = async () => {
    if (savingRef.current) return;
    const problem = checkClaim(header, lines);
    if (problem) {
      toast.error(problem);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    setFieldErrors({});
    try {
      const body = claimInput(header, lines);
      const answer = (claim ? await apiClient.put(`/claims/${claim.id}`, body) : await apiClient.post('/claims', body)).data as {
        data?: { id?: Id; claim_no?: string };
      };
      toast.success(`Claim memo ${answer.data?.claim_no ?? claim?.claim_no ?? ''} saved - stock taken out`);
      void invalidatePrefixes(client, ...CLAIM_STALE_PATHS);
      onSaved(answer.data?.id ?? claim?.id ?? 0);
    } catch (failure) {
      toast.error(errorMessage(failure));
      setFieldErrors(validationErrors(failure));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const fieldError = (key: string) => fieldErrors[key]?.[0];

  return (
    <Modal
      open
      size="xl"
      title={claim ? `Edit ${claim.claim_no}` : 'New claim memo'}
      onClose={onClose}
      footer={
        <>
          <span className="claim-footer-total">{footerText(totals)}</span>
          <span className="grow" />
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save claim'} <Kbd action="save" />
          </button>
        </>
      }
    >
      <SaveKeys onSave={() => void save()} />
      <div className="claim-form">
        <Field label="Supplier" required error={fieldError('supplier_id')}>
          <Combobox
            path="/suppliers"
            autoFocus
            aria-label="Supplier"
            placeholder="Search supplier…"
            value={header.supplier_id}
            valueLabel={header.supplier_label || null}
            onChange={(id, option) =>
              setHeader((h) => ({ ...h, supplier_id: id == null ? null : Number(id), supplier_label: option?.label ?? '' }))
            }
          />
        </Field>
        <Field label="Type">
          <select className="input" aria-label="Type" value={type} onChange={(e) => set('claim_type', e.target.value as ClaimType)}>
            {CLAIM_TYPES.map((t) => (
              <option key={t} value={t}>
                {CLAIM_TYPE_LABELS[t]}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Date" error={fieldError('claim_date')}>
          <input className="input" type="date" aria-label="Date" value={header.claim_date} onChange={(e) => set('claim_date', e.target.value)} />
        </Field>
        <Field label="Reason">
          <select className="input" aria-label="Reason" value={header.reason} onChange={(e) => set('reason', e.target.value as ClaimReason)}>
            {CLAIM_REASONS.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Remarks" error={fieldError('remarks')}>
          <input className="input" aria-label="Remarks" maxLength={1000} value={header.remarks} onChange={(e) => set('remarks', e.target.value)} />
        </Field>
      </div>
      <div className="claim-add">
        <ItemSearch className="grow" placeholder="Add item / batch to claim…" showRate={false} params={{ include_empty: 1 }} onPick={pick} />
        <span className="muted">Auto Debit Note (Expiry) - expiring within</span>
        <input className="input claim-days" inputMode="numeric" aria-label="days" value={days} onChange={(e) => setDays(e.target.value)} />
        <span className="muted">days</span>
        <button type="button" className="btn" disabled={loadingExpiry} onClick={() => void loadExpiry()}>
          Load expiry stock
        </button>
      </div>
      <div className="dt-scroll claim-lines" data-kbd="grid">
        <table className="table">
          <thead>
            <tr>
              <th>#</th>
              <th>Item</th>
              <th>Batch</th>
              <th>Exp</th>
              <th className="num">Qty</th>
              <th className="num">Free</th>
              <th className="num">Rate (excl GST)</th>
              {taxed ? <th className="num">GST%</th> : null}
              <th className="num">Amount</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {lines.length === 0 ? (
              <tr>
                <td colSpan={taxed ? 10 : 9} className="muted">
                  Search items above or load the supplier&apos;s expiry stock.
                </td>
              </tr>
            ) : (
              lines.map((l, i) => (
                <tr key={l.key}>
                  <td>{i + 1}</td>
                  <td>
                    <b>{l.name}</b> {l.pack_size ? <span className="muted">{l.pack_size}</span> : null}
                    {l.remarks ? <div className="muted small">{l.remarks}</div> : null}
                  </td>
                  <td>{l.batch_no || '-'}</td>
                  <td>{formatMonth(l.expiry_date)}</td>
                  {(['quantity', 'free_qty', 'rate', 'gst_rate'] as const)
                    .filter((f) => taxed || f !== 'gst_rate')
                    .map((f) => {
                      const err = fieldError(`items.${i}.${f}`);
                      return (
                        <td key={f} className="num">
                          <input
                            className={cls('input input-sm claim-num', err && 'input-invalid')}
                            inputMode="decimal"
                            aria-label={`${NUMBER_LABELS[f]} of line ${i + 1}`}
                            aria-invalid={err ? true : undefined}
                            title={err}
                            value={l[f]}
                            onChange={(e) => setField(l.key, f, e.target.value)}
                          />
                        </td>
                      );
                    })}
                  <td className="num">{formatNumber(lineAmount(l, type))}</td>
                  <td>
                    <button
                      type="button"
                      className="btn btn-ghost btn-sm"
                      aria-label={`Remove line ${i + 1}`}
                      onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}
                    >
                      ×
                    </button>
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
      {choosing ? (
        <BatchChooser
          item={choosing}
          onClose={() => setChoosing(null)}
          onChoose={(index) => {
            const item = choosing;
            setChoosing(null);
            setLines((ls) => lineFromPick(ls, item, index == null ? null : item.batches[index]));
          }}
        />
      ) : null}
    </Modal>
  );
}
