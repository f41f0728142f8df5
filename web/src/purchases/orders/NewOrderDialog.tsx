// The new purchase order: supplier, dates and notes, lines by item search or from the
// reorder suggestions, saved as one request.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import type { Id, ReorderSuggestion } from '../../core/records';
import {
  Combobox,
  Field,
  ItemSearch,
  Kbd,
  Modal,
  cls,
  formatMoney,
  formatNumber,
  formatQty,
  today,
  toNumber,
  useShortcut,
  useToast,
  type ItemSearchHandle,
} from '../../kit';
import {
  addLine,
  addSuggestions,
  checkOrder,
  emptyHeader,
  estimatedTotal,
  lineAmount,
  orderInput,
  pickedRows,
  picksFor,
  type PoHeader,
  type PoLine,
  type SuggestionPicks,
} from './po';

function SaveKeys({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  useShortcut('confirm', () => onSave());
  return null;
}

interface SuggestionPanelProps {
  supplierId: Id | null;
  onAdd: (rows: ReorderSuggestion[], picks: SuggestionPicks) => void;
}

export function SuggestionPanel({ supplierId, onAdd }: SuggestionPanelProps) {
  const query = useList<{ data?: ReorderSuggestion[] }>('/purchase-orders/suggestions', { supplier_id: supplierId });
  const rows = Array.isArray(query.data?.data) ? query.data.data : [];
  const [picks, setPicks] = useState<SuggestionPicks>({ ticked: {}, qty: {} });
  // Each answer ticks every row again and resets its quantity.
  const { dataUpdatedAt, data } = query;
  useEffect(() => {
    setPicks(picksFor(Array.isArray(data?.data) ? data.data : []));
  }, [dataUpdatedAt, data]);
  const count = pickedRows(rows, picks).length;
  const allTicked = rows.length > 0 && rows.every((r) => picks.ticked[String(r.item_id)]);
  const tickAll = (on: boolean) =>
    setPicks((p) => ({ ...p, ticked: Object.fromEntries(rows.map((r) => [String(r.item_id), on])) }));

  return (
    <div className="po-suggestions">
      <div className="po-suggestions-head">
        <b>
          Suggested items {supplierId != null ? '(last purchased from this supplier)' : '(all suppliers - pick a supplier to narrow)'}
        </b>
        <button type="button" className="btn btn-primary btn-sm" disabled={count === 0} onClick={() => onAdd(rows, picks)}>
          Add {count} selected
        </button>
      </div>
      <div className="dt-scroll po-suggestion-rows">
        <table className="table">
          <thead>
            <tr>
              <th>
                <input type="checkbox" aria-label="Select all suggestions" checked={allTicked} onChange={(e) => tickAll(e.target.checked)} />
              </th>
              <th>Item</th>
              <th className="num">Stock</th>
              <th className="num">Min</th>
              <th className="num">Reorder</th>
              <th className="num">Max</th>
              <th className="num">Avg/day</th>
              <th className="num">Suggested</th>
              <th className="num">Order qty</th>
              <th className="num">Last rate</th>
              <th>Last supplier</th>
            </tr>
          </thead>
          <tbody>
            {query.isLoading ? (
              <tr>
                <td colSpan={11} className="muted">
                  Loading…
                </td>
              </tr>
            ) : rows.length === 0 ? (
              <tr>
                <td colSpan={11} className="muted">
                  {supplierId != null
                    ? 'No items are at or below their reorder level for this supplier.'
                    : 'No items are at or below their reorder level.'}
                </td>
              </tr>
            ) : (
              rows.map((r) => {
                const key = String(r.item_id);
                return (
                  <tr key={key} className={cls(toNumber(r.stock) <= 0 && 'row-error')}>
                    <td>
                      <input
                        type="checkbox"
                        aria-label={`Select ${r.name}`}
                        checked={!!picks.ticked[key]}
                        onChange={(e) => setPicks((p) => ({ ...p, ticked: { ...p.ticked, [key]: e.target.checked } }))}
                      />
                    </td>
                    <td>
                      {r.name} {r.pack_size ? <span className="muted">{r.pack_size}</span> : null}
                    </td>
                    <td className="num">{formatQty(r.stock)}</td>
                    <td className="num">{formatQty(r.min_stock)}</td>
                    <td className="num">{formatQty(r.reorder_level)}</td>
                    <td className="num">{formatQty(r.max_stock)}</td>
                    <td className="num">{formatQty(r.avg_daily_sales)}</td>
                    <td className="num">{formatQty(r.suggested_qty)}</td>
                    <td className="num">
                      <input
                        className="input input-sm po-num"
                        inputMode="decimal"
                        aria-label={`Order qty of ${r.name}`}
                        value={picks.qty[key] ?? ''}
                        onChange={(e) => setPicks((p) => ({ ...p, qty: { ...p.qty, [key]: e.target.value } }))}
                      />
                    </td>
                    <td className="num">{toNumber(r.last_rate) ? formatNumber(r.last_rate) : ''}</td>
                    <td>{r.last_supplier_name}</td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}

type NumberField = 'quantity' | 'free_qty' | 'rate';

export interface NewOrderDialogProps {
  onClose: () => void;
  onCreated: (id: Id) => void;
}

export function NewOrderDialog({ onClose, onCreated }: NewOrderDialogProps) {
  const toast = useToast();
  const client = useQueryClient();
  const [header, setHeader] = useState<PoHeader>(() => emptyHeader(today()));
  const [supplierLabel, setSupplierLabel] = useState<string | null>(null);
  const [lines, setLines] = useState<PoLine[]>([]);
  const [suggesting, setSuggesting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string[]>>({});
  const [saving, setSaving] = useState(false);
  const searchRef = useRef<ItemSearchHandle>(null);
  const gridRef = useRef<HTMLTableSectionElement>(null);
  const [focusQty, setFocusQty] = useState<number | null>(null);

  // A picked item's quantity takes the focus with its text selected.
  useEffect(() => {
    if (focusQty == null) return;
    const input = gridRef.current?.querySelector<HTMLInputElement>(`tr[data-line="${focusQty}"] input[data-field="quantity"]`);
    input?.focus();
    input?.select();
    setFocusQty(null);
  }, [focusQty, lines]);

  const setField = (index: number, field: NumberField, value: string) =>
    setLines((ls) => ls.map((l, i) => (i === index ? { ...l, [field]: value } : l)));

  const save = async () => {
    if (saving) return;
    const problem = checkOrder(header.supplier_id, lines);
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setFieldErrors({});
    setSaving(true);
    try {
      const answer = (await apiClient.post('/purchase-orders', orderInput(header, lines))).data as {
        data?: { id?: Id; po_no?: string };
      };
      toast.success(`Purchase order ${answer.data?.po_no ?? ''} created`);
      void invalidatePrefixes(client, '/purchase-orders');
      if (answer.data?.id != null) onCreated(answer.data.id);
      else onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setFieldErrors(validationErrors(failure));
    } finally {
      setSaving(false);
    }
  };

  const fieldError = (key: string) => fieldErrors[key]?.[0];
  const total = estimatedTotal(lines);

  return (
    <Modal
      open
      size="xl"
      title="New purchase order"
      onClose={onClose}
      footer={
        <>
          <span className="po-footer-total">
            {lines.length} line(s) · Estimated total <b>{formatMoney(total)}</b>
          </span>
          <span className="grow" />
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save PO'} <Kbd action="save" />
          </button>
        </>
      }
    >
      <SaveKeys onSave={() => void save()} />
      {error ? (
        <div className="alert alert-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="po-form">
        <Field label="Supplier" required error={fieldError('supplier_id')}>
          <Combobox
            path="/suppliers"
            autoFocus
            aria-label="Supplier"
            placeholder="Search supplier…"
            value={header.supplier_id}
            valueLabel={supplierLabel}
            onChange={(id, option) => {
              setHeader((h) => ({ ...h, supplier_id: id == null ? null : Number(id) }));
              setSupplierLabel(option?.label ?? null);
            }}
          />
        </Field>
        <Field label="PO date" error={fieldError('po_date')}>
          <input className="input" type="date" aria-label="PO date" value={header.po_date} onChange={(e) => setHeader((h) => ({ ...h, po_date: e.target.value }))} />
        </Field>
        <Field label="Expected date" error={fieldError('expected_date')}>
          <input
            className="input"
            type="date"
            aria-label="Expected date"
            value={header.expected_date}
            onChange={(e) => setHeader((h) => ({ ...h, expected_date: e.target.value }))}
          />
        </Field>
        <Field label="Notes" error={fieldError('notes')}>
          <input className="input" aria-label="Notes" maxLength={1000} value={header.notes} onChange={(e) => setHeader((h) => ({ ...h, notes: e.target.value }))} />
        </Field>
      </div>
      <div className="po-add">
        <ItemSearch
          ref={searchRef}
          className="grow"
          placeholder="Add item to PO…"
          showRate={false}
          onPick={(item) => {
            const at = lines.findIndex((l) => l.item_id === item.id);
            setLines((ls) => addLine(ls, { item_id: item.id, name: item.name, pack_size: item.pack_size }, 1));
            setFocusQty(at >= 0 ? at + 1 : lines.length + 1);
          }}
        />
        <button
          type="button"
          className="btn"
          title="Suggest items at/below reorder level (optionally for this supplier)"
          onClick={() => setSuggesting((s) => !s)}
        >
          {suggesting ? 'Hide suggestions' : 'Auto-suggest'}
        </button>
      </div>
      {suggesting ? (
        <SuggestionPanel
          supplierId={header.supplier_id}
          onAdd={(rows, picks) => {
            const count = pickedRows(rows, picks).length;
            setLines((ls) => addSuggestions(ls, rows, picks));
            toast.info(`${count} suggested item(s) added`);
            setSuggesting(false);
          }}
        />
      ) : null}
      <div className="dt-scroll po-lines" data-kbd="grid">
        <table className="table">
          <thead>
            <tr>
              <th>#</th>
              <th>Item</th>
              <th className="num">Qty</th>
              <th className="num">Free</th>
              <th className="num">Rate</th>
              <th className="num">Amount</th>
              <th />
            </tr>
          </thead>
          <tbody ref={gridRef}>
            {lines.length === 0 ? (
              <tr>
                <td colSpan={7} className="muted">
                  Search items above or use Auto-suggest to add lines.
                </td>
              </tr>
            ) : (
              lines.map((l, i) => (
                <tr key={String(l.item_id)} data-line={i + 1}>
                  <td>{i + 1}</td>
                  <td>
                    <b>{l.name}</b> {l.pack_size ? <span className="muted">{l.pack_size}</span> : null}
                  </td>
                  {(['quantity', 'free_qty', 'rate'] as const).map((field) => {
                    const err = fieldError(`items.${i}.${field}`);
                    return (
                      <td key={field} className="num">
                        <input
                          className={cls('input input-sm po-num', err && 'input-invalid')}
                          inputMode="decimal"
                          data-field={field}
                          aria-label={`${field === 'quantity' ? 'Qty' : field === 'free_qty' ? 'Free' : 'Rate'} of line ${i + 1}`}
                          aria-invalid={err ? true : undefined}
                          title={err}
                          value={l[field]}
                          onChange={(e) => setField(i, field, e.target.value)}
                          onKeyDown={(e) => {
                            if (field === 'rate' && e.key === 'Enter') {
                              e.preventDefault();
                              searchRef.current?.focus();
                            }
                          }}
                        />
                      </td>
                    );
                  })}
                  <td className="num">{formatNumber(lineAmount(l))}</td>
                  <td>
                    <button
                      type="button"
                      className="btn btn-ghost btn-sm"
                      aria-label={`Remove line ${i + 1}`}
                      onClick={() => setLines((ls) => ls.filter((_, j) => j !== i))}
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
    </Modal>
  );
}
