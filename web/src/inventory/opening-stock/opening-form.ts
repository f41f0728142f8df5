// The opening-stock line's rules: its fields in Enter order, the checks before saving,
// the request, the expiry hint and the texts of a saved line.
import { daysFromToday, formatMonth, formatQty, parseExpiry, toNumber } from '../../kit';

export const OPENING_FIELDS = ['batch_no', 'expiry', 'mrp', 'purchase_rate', 'sale_rate', 'quantity'] as const;
export type OpeningField = (typeof OPENING_FIELDS)[number];
export type OpeningValues = Record<OpeningField, string>;

export const EMPTY_OPENING: OpeningValues = { batch_no: '', expiry: '', mrp: '', purchase_rate: '', sale_rate: '', quantity: '' };

/** The field after `field` in Enter order, or null after the quantity. */
export function nextField(field: OpeningField): OpeningField | null {
  const at = OPENING_FIELDS.indexOf(field);
  return at >= 0 && at < OPENING_FIELDS.length - 1 ? OPENING_FIELDS[at + 1] : null;
}

/** A fresh line for a picked item: MRP and sale rate from the item, left empty when it has none or 0. */
export function prefillFrom(item: { mrp?: unknown; sale_rate?: unknown }): OpeningValues {
  const text = (value: unknown) => (toNumber(value) > 0 ? String(toNumber(value)) : '');
  return { ...EMPTY_OPENING, mrp: text(item.mrp), sale_rate: text(item.sale_rate) };
}

/** A money field: its number when filled, else null. */
export function moneyOrNull(text: string): number | null {
  const value = text.trim();
  if (!value) return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

export type OpeningErrors = Partial<Record<'batch_no' | 'expiry_date' | 'quantity' | 'mrp' | 'purchase_rate' | 'sale_rate', string>>;

/** The field checks, all together, and the first failing field (batch, expiry, quantity) for the focus. */
export function checkOpening(values: OpeningValues): { errors: OpeningErrors; first: OpeningField | null } {
  const errors: OpeningErrors = {};
  let first: OpeningField | null = null;
  if (!values.batch_no.trim()) {
    errors.batch_no = 'Required';
    first = 'batch_no';
  }
  if (values.expiry.trim() && !parseExpiry(values.expiry)) {
    errors.expiry_date = 'Use MM/YY';
    first ??= 'expiry';
  }
  const quantity = Number(values.quantity.trim());
  if (!values.quantity.trim() || !Number.isFinite(quantity) || quantity <= 0) {
    errors.quantity = 'Must be > 0';
    first ??= 'quantity';
  }
  return { errors, first };
}

export function openingBody(itemId: number, values: OpeningValues) {
  return {
    item_id: itemId,
    batch_no: values.batch_no.trim().toUpperCase(),
    expiry_date: values.expiry.trim() ? parseExpiry(values.expiry) : null,
    mrp: moneyOrNull(values.mrp),
    purchase_rate: moneyOrNull(values.purchase_rate),
    sale_rate: moneyOrNull(values.sale_rate),
    quantity: Number(values.quantity.trim()),
  };
}

/** The expiry field's hint: the understood month, red and " expired" when past, yellow within 90 days. */
export function expiryHint(text: string): { text: string; tone: 'none' | 'expired' | 'soon' | 'plain' } {
  const date = parseExpiry(text);
  if (!date) return { text: 'MM/YY', tone: 'none' };
  const d = daysFromToday(date) ?? 0;
  if (d < 0) return { text: `${formatMonth(date)} expired`, tone: 'expired' };
  return { text: formatMonth(date), tone: d < 90 ? 'soon' : 'plain' };
}

export function savedText(item: string, batchNo: string, quantity: number): string {
  return `Opening stock saved: ${item} · ${batchNo} × ${formatQty(quantity)}`;
}
