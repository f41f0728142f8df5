// A new shop's opening stock, one batch a line, made for the keyboard: pick an item, Enter
// through batch, expiry, MRP, rates and quantity; Enter on the quantity saves and returns to
// the item search. Spreadsheets go through the import centre.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { errorMessage } from '../../core/http';
import type { ItemLookupHit } from '../../core/records';
import { useAuth } from '../../core/session';
import { useDirty, useTab } from '../../core/workspace';
import {
  ItemSearch,
  Kbd,
  PageHeader,
  cls,
  formatMonth,
  formatQty,
  toNumber,
  useShortcut,
  useToast,
  type ItemSearchHandle,
} from '../../kit';
import { fieldMessages } from '../stock-shared/field-messages';
import { useOpeningStock } from '../stock-shared/stock-hooks';
import {
  EMPTY_OPENING,
  checkOpening,
  expiryHint,
  nextField,
  openingBody,
  prefillFrom,
  savedText,
  type OpeningErrors,
  type OpeningField,
  type OpeningValues,
} from './opening-form';
import '../stock-shared/stock.css';
import './opening-stock.css';

interface SavedEntry {
  id: number | string;
  item: string;
  batch_no: string;
  expiry_date: string | null;
  quantity: number;
  mrp: number;
  purchase_rate: number | null;
  after: unknown;
}

const LABELS: Record<OpeningField, string> = {
  batch_no: 'Batch no',
  expiry: 'Expiry',
  mrp: 'MRP',
  purchase_rate: 'Purchase rate',
  sale_rate: 'Sale rate',
  quantity: 'Quantity',
};
const ERROR_KEY: Record<OpeningField, keyof OpeningErrors> = {
  batch_no: 'batch_no',
  expiry: 'expiry_date',
  mrp: 'mrp',
  purchase_rate: 'purchase_rate',
  sale_rate: 'sale_rate',
  quantity: 'quantity',
};

const SERVER_FIELDS = ['batch_no', 'expiry_date', 'mrp', 'purchase_rate', 'sale_rate', 'quantity'] as const;

export default function OpeningStockScreen() {
  const { can } = useAuth();
  if (!can('inventory.adjust')) return <div className="page muted">You do not have permission to enter opening stock.</div>;
  return <OpeningStockForm />;
}

function OpeningStockForm() {
  const { can } = useAuth();
  const tab = useTab();
  const toast = useToast();
  const save = useOpeningStock();
  const search = useRef<ItemSearchHandle>(null);
  const inputs = useRef<Partial<Record<OpeningField, HTMLInputElement | null>>>({});
  const [item, setItem] = useState<ItemLookupHit | null>(null);
  const [values, setValues] = useState<OpeningValues>(EMPTY_OPENING);
  const [errors, setErrors] = useState<OpeningErrors>({});
  const [alert, setAlert] = useState('');
  const [entries, setEntries] = useState<SavedEntry[]>([]);
  const [focus, setFocus] = useState<{ field: OpeningField | 'item' } | null>(null);
  const busy = useRef(false);

  useDirty(!!item && (values.batch_no !== '' || values.quantity !== ''));

  // Focus moves after the render that enables the field.
  useEffect(() => {
    if (!focus) return;
    if (focus.field === 'item') search.current?.focus();
    else inputs.current[focus.field]?.focus();
  }, [focus]);

  const pick = (hit: ItemLookupHit) => {
    setItem(hit);
    setValues(prefillFrom(hit));
    setErrors({});
    setAlert('');
    setFocus({ field: 'batch_no' });
  };

  const submit = async () => {
    if (busy.current) return;
    if (!item) {
      setAlert('Pick an item first.');
      setFocus({ field: 'item' });
      return;
    }
    const checked = checkOpening(values);
    setErrors(checked.errors);
    if (checked.first) {
      setFocus({ field: checked.first });
      return;
    }
    const body = openingBody(Number(item.id), values);
    busy.current = true;
    setAlert('');
    try {
      const answer = await save.mutateAsync(body);
      const entry: SavedEntry = {
        id: answer.data.id,
        item: item.name,
        batch_no: body.batch_no,
        expiry_date: body.expiry_date,
        quantity: body.quantity,
        mrp: body.mrp ?? toNumber(item.mrp),
        purchase_rate: body.purchase_rate,
        after: answer.data.after_qty,
      };
      setEntries((list) => [entry, ...list]);
      toast.success(savedText(item.name, body.batch_no, body.quantity));
      setItem(null);
      setValues(EMPTY_OPENING);
      setErrors({});
      search.current?.clear();
      setFocus({ field: 'item' });
    } catch (error) {
      setErrors(fieldMessages(error, SERVER_FIELDS));
      setAlert(errorMessage(error));
    } finally {
      busy.current = false;
    }
  };
  useShortcut('save', () => void submit());
  useShortcut('confirm', () => void submit());

  const type = (field: OpeningField, text: string) => {
    setValues((v) => ({ ...v, [field]: field === 'batch_no' ? text.toUpperCase() : text }));
    const key = ERROR_KEY[field];
    setErrors((e) => (e[key] ? { ...e, [key]: undefined } : e));
  };
  const onKey = (field: OpeningField) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const next = nextField(field);
    if (next) inputs.current[next]?.focus();
    else void submit();
  };

  const hint = expiryHint(values.expiry);
  const cell = (field: OpeningField, extra?: { required?: boolean; decimal?: boolean; placeholder?: string }) => {
    const error = errors[ERROR_KEY[field]];
    return (
      <label key={field} className={cls('field', error && 'has-error')}>
        <span className="field-label">
          {LABELS[field]}
          {extra?.required ? (
            <span className="req" aria-label="required" title="required">
              *
            </span>
          ) : null}
        </span>
        <input
          className="input"
          ref={(el) => {
            inputs.current[field] = el;
          }}
          aria-label={LABELS[field]}
          value={values[field]}
          disabled={!item}
          inputMode={extra?.decimal ? 'decimal' : undefined}
          placeholder={extra?.placeholder}
          onChange={(e) => type(field, e.target.value)}
          onKeyDown={onKey(field)}
        />
        {error ? (
          <span className="field-error" role="alert">
            {error}
          </span>
        ) : field === 'expiry' ? (
          <span className={cls('field-hint', hint.tone === 'expired' && 'stock-out', hint.tone === 'soon' && 'stock-low')}>{hint.text}</span>
        ) : null}
      </label>
    );
  };

  return (
    <div className="page stock-screen opening-stock">
      <PageHeader
        title="Opening Stock"
        sub="Fast single-line entry"
        actions={
          can('imports.manage') ? (
            <button
              type="button"
              className="btn btn-sm"
              title="Bulk opening stock from Excel / CSV via Import Center"
              onClick={() => tab.open('imports', { type: 'opening_stock', source: 'generic' })}
            >
              Bulk import (Excel / CSV)
            </button>
          ) : null
        }
      />
      <div className="card">
        <div className="opening-grid">
          <label className="field">
            <span className="field-label">
              Item
              <span className="req" aria-label="required" title="required">
                *
              </span>
            </span>
            <ItemSearch ref={search} placeholder="Search item / scan barcode…" showRate={false} autoFocus onPick={pick} />
          </label>
          {cell('batch_no', { required: true })}
          {cell('expiry', { placeholder: 'MM/YY' })}
          {cell('mrp', { decimal: true })}
          {cell('purchase_rate', { decimal: true })}
          {cell('sale_rate', { decimal: true })}
          {cell('quantity', { required: true, decimal: true })}
          <div className="opening-save">
            <button type="button" className="btn btn-primary" disabled={!item || save.isPending} onClick={() => void submit()}>
              {save.isPending ? 'Saving…' : 'Save'} <Kbd action="save" />
            </button>
          </div>
        </div>
        <div className="opening-picked">
          {item ? (
            <>
              <b>{item.name}</b>{' '}
              <span className="muted">
                {item.pack_size} · {item.manufacturer_name} · current stock {formatQty(item.stock)} · GST {formatQty(item.gst_rate)}%
              </span>
            </>
          ) : (
            <span className="muted">
              Pick an item, then Enter through batch → expiry → MRP → purchase rate → sale rate → qty; Enter on qty saves and
              returns to item search.
            </span>
          )}
        </div>
        {alert ? (
          <div className="alert opening-alert" role="alert">
            {alert}
          </div>
        ) : null}
      </div>
      <div className="card opening-entries">
        <div className="card-title">
          Entries saved in this session{' '}
          <span className="muted small">(this tab only - see Stock Movements, type “opening”, for the full history)</span>
        </div>
        {entries.length ? (
          <table className="table table-plain">
            <thead>
              <tr>
                <th>#</th>
                <th>Item</th>
                <th>Batch</th>
                <th>Expiry</th>
                <th className="r">Qty</th>
                <th className="r">MRP</th>
                <th className="r">Purchase rate</th>
                <th className="r">Batch qty after</th>
              </tr>
            </thead>
            <tbody>
              {entries.map((e, i) => (
                <tr key={`${e.id}-${i}`}>
                  <td className="muted">#{entries.length - i}</td>
                  <td>{e.item}</td>
                  <td className="mono">{e.batch_no}</td>
                  <td>{formatMonth(e.expiry_date)}</td>
                  <td className="r">{formatQty(e.quantity)}</td>
                  <td className="r">{toNumber(e.mrp).toFixed(2)}</td>
                  <td className="r">{e.purchase_rate ? toNumber(e.purchase_rate).toFixed(2) : ''}</td>
                  <td className="r">{formatQty(e.after)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : (
          <div className="muted">No entries yet.</div>
        )}
      </div>
    </div>
  );
}
