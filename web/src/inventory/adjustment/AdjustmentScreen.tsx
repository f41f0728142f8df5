// A correction or write-off of one batch: pick the item and batch, the type and a signed
// amount with a reason; the page checks before posting, the server checks again inside
// its write. The results of this tab stay listed while it is open.
import { useEffect, useMemo, useRef, useState } from 'react';
import { usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Batch } from '../../core/records';
import { useAuth } from '../../core/session';
import { useDirty, useTab } from '../../core/workspace';
import {
  Combobox,
  DataTable,
  Field,
  Kbd,
  PageHeader,
  cls,
  formatMonth,
  formatQty,
  humanize,
  pagedTableProps,
  toNumber,
  useShortcut,
  useToast,
  type ComboboxHandle,
  type ComboId,
} from '../../kit';
import { movementCols } from '../stock-shared/StockCells';
import { fieldMessages } from '../stock-shared/field-messages';
import { useBatches, useStockAdjustment } from '../stock-shared/stock-hooks';
import { ADJUSTMENT_TYPES, type AdjustmentType } from '../stock-shared/stock-rules';
import type { StockMovement } from '../stock-shared/stock-records';
import {
  adjustedText,
  adjustmentBody,
  adjustmentProblem,
  afterQty,
  amountOf,
  applyDirection,
  chooseSign,
  typeAmount,
  type Sign,
} from './adjustment-form';
import '../stock-shared/stock.css';
import './adjustment.css';

const MAX_RESULTS = 10;
const FIELDS = ['batch_id', 'type', 'quantity', 'reason'] as const;

interface Result extends StockMovement {
  item_label: string;
}

function idParam(value: unknown): number | null {
  const n = typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

function batchText(b: Batch): string {
  return `${b.batch_no} · exp ${b.expiry_date ? formatMonth(b.expiry_date) : '-'} · qty ${formatQty(b.quantity)} · MRP ${toNumber(b.mrp).toFixed(2)}`;
}

export default function AdjustmentScreen() {
  const { can } = useAuth();
  if (!can('inventory.adjust')) return <div className="page muted">You do not have permission to adjust stock.</div>;
  return <AdjustmentForm />;
}

function AdjustmentForm() {
  const tab = useTab();
  const toast = useToast();
  const post = useStockAdjustment();
  const itemBox = useRef<ComboboxHandle>(null);

  const [item, setItem] = useState<{ id: ComboId; label: string } | null>(null);
  const [batchId, setBatchId] = useState<number | null>(null);
  const [sign, setSign] = useState<Sign>(-1);
  const [amount, setAmount] = useState('');
  const [type, setType] = useState<AdjustmentType>('correction');
  const [reason, setReason] = useState('');
  const [errors, setErrors] = useState<Partial<Record<string, string>>>({});
  const [alert, setAlert] = useState('');
  const [results, setResults] = useState<Result[]>([]);
  const busy = useRef(false);

  const batches = useBatches({ itemId: item ? Number(item.id) : null, includeEmpty: true });
  const batch = batches.rows.find((b) => b.id === batchId) ?? null;
  const only = batches.rows.length === 1 ? batches.rows[0].id : null;
  useEffect(() => {
    if (batchId === null && only !== null) setBatchId(only);
  }, [batchId, only]);

  useDirty(amount !== '' || reason.trim() !== '');

  // Tab parameters, on opening and whenever the tab is opened again with them.
  const { nonce } = tab;
  const wantedItem = idParam(tab.params.itemId);
  const wantedBatch = idParam(tab.params.batchId);
  const wantedName = typeof tab.params.itemName === 'string' ? tab.params.itemName : '';
  const direction = tab.params.direction;
  useEffect(() => {
    if (wantedItem !== null) {
      setItem({ id: wantedItem, label: wantedName || `Item #${wantedItem}` });
      setBatchId(wantedBatch);
      if (!wantedName)
        void apiClient
          .get<{ data?: { name?: string } }>(`/items/${wantedItem}`)
          .then((answer) => {
            const name = answer.data?.data?.name;
            if (name) setItem((current) => (current && current.id === wantedItem ? { ...current, label: name } : current));
          })
          .catch(() => undefined);
    }
  }, [nonce, wantedItem, wantedBatch, wantedName]);
  const typeNow = useRef(type);
  typeNow.current = type;
  useEffect(() => {
    const next = applyDirection(direction, typeNow.current);
    if (next) {
      setType(next.type);
      setSign(next.sign);
    }
  }, [nonce, direction]);
  useEffect(() => {
    itemBox.current?.focus();
  }, []);

  const clearError = (field: string) => setErrors((e) => (e[field] ? { ...e, [field]: '' } : e));
  const draft = { sign, amount, type, reason };
  const after = batch ? afterQty(batch.quantity, draft) : null;

  const submit = async () => {
    if (busy.current) return;
    const problem = adjustmentProblem(batch, draft);
    if (problem) {
      setAlert(problem.alert ?? '');
      setErrors(problem.reason ? { reason: problem.reason } : {});
      return;
    }
    if (!batch) return;
    busy.current = true;
    setAlert('');
    setErrors({});
    try {
      const answer = await post.mutateAsync(adjustmentBody(batch.id, draft));
      const moved = answer.data;
      setResults((list) => [{ ...moved, item_label: item?.label ?? '' }, ...list].slice(0, MAX_RESULTS));
      toast.success(adjustedText(moved, batch.batch_no));
      setAmount('');
      setReason('');
      void batches.refetch();
    } catch (error) {
      setErrors(fieldMessages(error, FIELDS));
      setAlert(errorMessage(error));
    } finally {
      busy.current = false;
    }
  };
  useShortcut('save', () => void submit());
  useShortcut('confirm', () => void submit());

  const recentParams = useMemo(() => ({ type: 'adjustment' }), []);
  const recent = usePaged<StockMovement>('/inventory/movements', recentParams, { per_page: 25, dir: 'desc' });
  const newest = results[0];

  return (
    <div className="page stock-screen adjustment-screen">
      <PageHeader title="Stock Adjustment" sub="Corrections, damage, breakage, expiry write-offs" />
      <div className="card adjustment-card">
        <div className="form-grid">
          <Field label="Item" required span={2}>
            <Combobox
              ref={itemBox}
              path="/items"
              placeholder="Search item…"
              value={item?.id ?? null}
              valueLabel={item?.label ?? null}
              aria-label="Item"
              onChange={(id, option) => {
                setItem(id === null ? null : { id, label: option?.label ?? String(id) });
                setBatchId(null);
                clearError('batch_id');
              }}
            />
          </Field>
          <Field
            label="Batch"
            required
            span={2}
            error={errors.batch_id}
            hint={item && batches.isLoading ? 'Loading batches…' : item && !batches.isLoading && batches.rows.length === 0 ? 'No batches for this item' : undefined}
          >
            <select
              className="input"
              aria-label="Batch"
              value={batchId ?? ''}
              disabled={!item}
              onChange={(e) => {
                setBatchId(e.target.value ? Number(e.target.value) : null);
                clearError('batch_id');
              }}
            >
              <option value="">{item ? 'Select batch…' : 'Pick an item first'}</option>
              {batches.rows.map((b) => (
                <option key={b.id} value={b.id}>
                  {batchText(b)}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Adjustment type" required error={errors.type}>
            <select
              className="input"
              aria-label="Adjustment type"
              value={type}
              onChange={(e) => {
                const next = e.target.value as AdjustmentType;
                setType(next);
                setSign((s) => chooseSign(s, next));
                clearError('type');
              }}
            >
              {ADJUSTMENT_TYPES.map((t) => (
                <option key={t} value={t}>
                  {humanize(t)}
                </option>
              ))}
            </select>
          </Field>
          {/* Not a <label>: the sign buttons come before the input it would name. */}
          <div className={cls('field', errors.quantity && 'has-error')}>
            <span className="field-label">
              Quantity
              <span className="req" aria-label="required" title="required">
                *
              </span>
            </span>
            <span className="sign-switch">
              <button
                type="button"
                className={cls('sign-btn', sign === 1 && 'sign-plus')}
                title="Add stock"
                aria-pressed={sign === 1}
                disabled={type !== 'correction'}
                onClick={() => setSign(chooseSign(1, type))}
              >
                +
              </button>
              <button
                type="button"
                className={cls('sign-btn', sign === -1 && 'sign-minus')}
                title="Reduce stock"
                aria-pressed={sign === -1}
                onClick={() => setSign(-1)}
              >
                −
              </button>
              <input
                className="input"
                aria-label="Quantity"
                inputMode="decimal"
                value={amount}
                onChange={(e) => {
                  const next = typeAmount(e.target.value, { sign, type });
                  setAmount(next.amount);
                  setSign(next.sign);
                  clearError('quantity');
                }}
              />
            </span>
            {errors.quantity ? (
              <span className="field-error" role="alert">
                {errors.quantity}
              </span>
            ) : null}
          </div>
          <Field label="Current → after" span={2}>
            <span className="adjust-after" data-testid="current-after">
              {batch ? (
                <>
                  {formatQty(batch.quantity)} → <b className={cls(after !== null && after < 0 && 'stock-out')}>{formatQty(after)}</b>
                  {amountOf(amount) > 0 ? (
                    <>
                      {' '}
                      (<span className={sign > 0 ? 'qty-plus' : 'qty-minus'}>{sign > 0 ? '+' : '−'}{formatQty(amountOf(amount))}</span>)
                    </>
                  ) : null}
                </>
              ) : (
                <span className="muted">-</span>
              )}
            </span>
          </Field>
          <Field label="Reason" required span={4} error={errors.reason}>
            <input
              className="input"
              aria-label="Reason"
              maxLength={255}
              placeholder="e.g. Physical count mismatch, strip torn, bottle leaked"
              value={reason}
              onChange={(e) => {
                setReason(e.target.value);
                clearError('reason');
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void submit();
                }
              }}
            />
          </Field>
        </div>
        {alert ? (
          <div className="alert adjustment-alert" role="alert">
            {alert}
          </div>
        ) : null}
        <div className="adjustment-actions">
          <button type="button" className="btn btn-primary" disabled={post.isPending} onClick={() => void submit()}>
            {post.isPending ? 'Saving…' : 'Post adjustment'} <Kbd action="save" />
          </button>
          {newest ? (
            <span className="adjustment-done">
              {newest.item_label} · {newest.batch_no}:{' '}
              <b>
                {formatQty(newest.before_qty)} → {formatQty(newest.after_qty)}
              </b>{' '}
              ({humanize(newest.type)})
            </span>
          ) : null}
        </div>
      </div>
      {results.length >= 2 ? (
        <div className="card adjustment-session">
          <div className="card-title">This session</div>
          <table className="table table-plain">
            <thead>
              <tr>
                <th>Item</th>
                <th>Batch</th>
                <th>Type</th>
                <th className="r">Qty</th>
                <th className="r">Before</th>
                <th className="r">After</th>
                <th>Reason</th>
              </tr>
            </thead>
            <tbody>
              {results.map((r) => (
                <tr key={r.id}>
                  <td>{r.item_label}</td>
                  <td className="mono">{r.batch_no}</td>
                  <td>{humanize(r.type)}</td>
                  <td className="r">
                    <span className={toNumber(r.quantity) < 0 ? 'qty-minus' : 'qty-plus'}>{formatQty(r.quantity)}</span>
                  </td>
                  <td className="r">{formatQty(r.before_qty)}</td>
                  <td className="r">{formatQty(r.after_qty)}</td>
                  <td>{r.reason}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      <h3 className="adjustment-recent-title">
        Recent corrections (type “adjustment”; damage / expiry write-offs appear under Stock Movements by their type)
      </h3>
      <DataTable<StockMovement>
        {...pagedTableProps(recent)}
        search={undefined}
        columns={movementCols}
        tableId="inventory-adjustments"
        exportName="adjustments"
        emptyText="No adjustments yet."
        maxHeight={320}
      />
    </div>
  );
}
