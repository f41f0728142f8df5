// The rules of a supplier's bill as the purchase entry keys it: the rows of the grid as typed
// text, their checks and warnings, the header and general checks of Save, the request body,
// the split of the server's field errors, and the lines made from an item or an order.
// Pure functions; "today" is always given by the caller.
import { round2, toNumber } from '../../core/money';
import type { Item, ItemLookupHit } from '../../core/records/items';
import type { Id, IsoDate } from '../../core/records/common';
import type { PurchaseInput, PurchaseOrder, PurchasePaymentMode } from '../../core/records/purchases';
import { calcPurchaseLine, type PurchaseLineTotals, type PurchaseTotals } from '../../core/sales/totals';
import { formatDate, parseExpiry, type ComboOption } from '../../kit';

/** The nine typed cells of a line, in grid order. */
export const PURCHASE_GRID_COLUMNS = [
  'batch_no',
  'expiry',
  'quantity',
  'free_qty',
  'purchase_rate',
  'discount_percent',
  'gst_rate',
  'mrp',
  'sale_rate',
] as const;
export type PurchaseColumn = (typeof PURCHASE_GRID_COLUMNS)[number];

export type PaymentModeChoice = PurchasePaymentMode | 'credit';

/** The payment modes in menu order, with their labels. */
export const PURCHASE_PAYMENT_MODE_OPTIONS: readonly { value: PaymentModeChoice; label: string }[] = [
  { value: 'cash', label: 'Cash' },
  { value: 'bank', label: 'Bank' },
  { value: 'upi', label: 'UPI' },
  { value: 'cheque', label: 'Cheque' },
  { value: 'credit', label: 'Credit (unpaid)' },
];

export interface PurchaseEntryHeader {
  supplier_id: Id | null;
  supplier_name: string;
  invoice_no: string;
  invoice_date: string;
  received_date: string;
  purchase_order_id: Id | null;
  po_label: string;
  notes: string;
  other_charges: string;
  paid_amount: string;
  payment_mode: PaymentModeChoice;
}

export type PurchaseRowCells = Record<PurchaseColumn, string>;

/** One line of the grid: the item and the nine cells as typed. `key` is never sent. */
export interface PurchaseEntryRow extends PurchaseRowCells {
  key: string;
  item_id: Id;
  item_name: string;
  pack_size: string | null;
}

export type CellTexts = Partial<Record<PurchaseColumn, string>>;

export interface PurchaseLineCheck {
  qty: number;
  free: number;
  rate: number;
  disc: number;
  gst: number;
  mrp: number;
  sale: number;
  expiryISO: IsoDate | null;
  expiryInvalid: boolean;
  daysLeft: number | null;
  totals: PurchaseLineTotals;
  /** At most one text per column; any of them blocks saving. */
  errors: CellTexts;
  /** Saving asks for a confirmation while a line has any. */
  warnings: string[];
  expired: boolean;
  nearExpiry: boolean;
}

export const NEAR_EXPIRY_DAYS = 90;

export function emptyHeader(today: string): PurchaseEntryHeader {
  return {
    supplier_id: null,
    supplier_name: '',
    invoice_no: '',
    invoice_date: today,
    received_date: today,
    purchase_order_id: null,
    po_label: '',
    notes: '',
    other_charges: '',
    paid_amount: '',
    payment_mode: 'credit',
  };
}

/** Whole days from one yyyy-mm-dd to another (calendar days, no clock). */
export function daysBetween(from: string, to: string): number {
  const day = (iso: string) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10)));
  return Math.round((day(to) - day(from)) / 86_400_000);
}

const two = (n: number) => round2(n).toFixed(2);

/** The checks, figures and warnings of one line, on the shop's `today`. */
export function checkPurchaseLine(row: PurchaseRowCells, today: string): PurchaseLineCheck {
  const qty = toNumber(row.quantity);
  const free = toNumber(row.free_qty);
  const rate = toNumber(row.purchase_rate);
  const disc = toNumber(row.discount_percent);
  const gst = toNumber(row.gst_rate);
  const mrp = toNumber(row.mrp);
  const sale = toNumber(row.sale_rate);
  const typedExpiry = row.expiry.trim();
  const expiryISO = typedExpiry ? parseExpiry(typedExpiry) : null;
  const expiryInvalid = typedExpiry !== '' && expiryISO === null;
  const daysLeft = expiryISO ? daysBetween(today, expiryISO) : null;
  const expired = daysLeft !== null && daysLeft < 0;
  const nearExpiry = daysLeft !== null && daysLeft >= 0 && daysLeft < NEAR_EXPIRY_DAYS;

  const errors: CellTexts = {};
  if (!row.batch_no.trim()) errors.batch_no = 'Batch no required';
  if (expiryInvalid) errors.expiry = 'Invalid expiry (MM/YY)';
  if (expired) errors.expiry = 'Batch already expired';
  if (qty + free <= 0) errors.quantity = 'Enter quantity';
  if (qty < 0) errors.quantity = 'Negative quantity';
  if (free < 0) errors.free_qty = 'Negative free qty';
  if (rate < 0) errors.purchase_rate = 'Negative rate';
  if (disc < 0 || disc > 100) errors.discount_percent = '0–100';
  if (gst < 0 || gst > 100) errors.gst_rate = '0–100';

  const warnings: string[] = [];
  const landed = rate * (1 - disc / 100) * (1 + gst / 100);
  if (mrp > 0 && landed > mrp + 0.001) warnings.push(`MRP ${two(mrp)} is below purchase rate incl. GST ${two(landed)}`);
  if (mrp > 0 && sale > mrp + 0.001) warnings.push(`Sale rate ${two(sale)} exceeds MRP ${two(mrp)}`);
  if (nearExpiry) warnings.push(`Expires in ${daysLeft} days`);

  return {
    qty,
    free,
    rate,
    disc,
    gst,
    mrp,
    sale,
    expiryISO,
    expiryInvalid,
    daysLeft,
    totals: calcPurchaseLine(row),
    errors,
    warnings,
    expired,
    nearExpiry,
  };
}

/** The first error of a line in column order, with its column. */
export function firstLineError(check: PurchaseLineCheck): { column: PurchaseColumn; message: string } | null {
  for (const column of PURCHASE_GRID_COLUMNS) {
    const message = check.errors[column];
    if (message) return { column, message };
  }
  return null;
}

/**
 * Whether a cell shows as invalid: the server rejected it, or the line's check has an error
 * for it and a save was attempted, or it is the expiry, or it is not empty.
 */
export function cellInvalid(
  row: PurchaseRowCells,
  column: PurchaseColumn,
  check: PurchaseLineCheck,
  serverError: string | undefined,
  saveAttempted: boolean,
): boolean {
  if (serverError) return true;
  if (!check.errors[column]) return false;
  return saveAttempted || column === 'expiry' || row[column].trim() !== '';
}

// ---- Save ----

export type HeaderField =
  | 'supplier_id'
  | 'invoice_no'
  | 'invoice_date'
  | 'received_date'
  | 'purchase_order_id'
  | 'notes'
  | 'payment_mode'
  | 'paid_amount';
export const HEADER_FIELDS: readonly HeaderField[] = [
  'supplier_id',
  'invoice_no',
  'invoice_date',
  'received_date',
  'purchase_order_id',
  'notes',
  'payment_mode',
  'paid_amount',
];
export type HeaderErrors = Partial<Record<HeaderField, string>>;

export const NO_LINES_TEXT = 'Add at least one item line.';
export const PAID_EXCEEDS_TEXT = 'Paid amount exceeds net amount.';
export const NEGATIVE_OTHER_TEXT = 'Other charges cannot be negative.';

export function checkHeader(header: PurchaseEntryHeader, today: string): HeaderErrors {
  const errors: HeaderErrors = {};
  if (header.supplier_id === null) errors.supplier_id = 'Select a supplier';
  if (!header.invoice_no.trim()) errors.invoice_no = 'Invoice no is required';
  if (!header.invoice_date) errors.invoice_date = 'Invoice date is required';
  else if (header.invoice_date > today) errors.invoice_date = 'Invoice date cannot be in the future';
  return errors;
}

/** The amount paid now as the request carries it: nothing for a credit purchase. */
export function paidNow(header: Pick<PurchaseEntryHeader, 'payment_mode' | 'paid_amount'>): number {
  return header.payment_mode === 'credit' ? 0 : toNumber(header.paid_amount);
}

/** The bill-wide checks of Save, in order; the first line error names its line. */
export function generalChecks(
  header: PurchaseEntryHeader,
  checks: readonly PurchaseLineCheck[],
  totals: PurchaseTotals,
): string[] {
  const errors: string[] = [];
  if (checks.length === 0) errors.push(NO_LINES_TEXT);
  const at = checks.findIndex((c) => firstLineError(c) !== null);
  if (at >= 0) errors.push(`Line ${at + 1}: ${firstLineError(checks[at])?.message}`);
  // The totals count negative other charges as 0, so sending them would book an unseen net.
  if (toNumber(header.other_charges) < 0) errors.push(NEGATIVE_OTHER_TEXT);
  if (header.payment_mode !== 'credit' && toNumber(header.paid_amount) > totals.net + 0.001) errors.push(PAID_EXCEEDS_TEXT);
  return errors;
}

/** The body of POST /purchases (a supplier must be chosen). */
export function buildPurchaseInput(
  header: PurchaseEntryHeader,
  rows: readonly PurchaseEntryRow[],
  checks: readonly PurchaseLineCheck[],
): PurchaseInput {
  const notes = header.notes.trim();
  return {
    supplier_id: header.supplier_id as Id,
    invoice_no: header.invoice_no.trim(),
    invoice_date: header.invoice_date,
    received_date: header.received_date || null,
    purchase_order_id: header.purchase_order_id,
    other_charges: toNumber(header.other_charges),
    paid_amount: paidNow(header),
    payment_mode: header.payment_mode === 'credit' ? null : header.payment_mode,
    notes: notes || null,
    items: rows.map((row, i) => {
      const check = checks[i];
      return {
        item_id: row.item_id,
        batch_no: row.batch_no.trim(),
        expiry_date: check.expiryISO,
        mfg_date: null,
        quantity: check.qty,
        free_qty: check.free,
        purchase_rate: check.rate,
        mrp: check.mrp,
        sale_rate: check.sale,
        discount_percent: check.disc,
        gst_rate: check.gst,
      };
    }),
  };
}

const FIELD_COLUMN: Record<string, PurchaseColumn> = {
  batch_no: 'batch_no',
  expiry_date: 'expiry',
  mfg_date: 'expiry',
  quantity: 'quantity',
  free_qty: 'free_qty',
  purchase_rate: 'purchase_rate',
  discount_percent: 'discount_percent',
  gst_rate: 'gst_rate',
  mrp: 'mrp',
  sale_rate: 'sale_rate',
};

export const LISTED_CELLS = 5;

export interface SplitErrors {
  header: HeaderErrors;
  /** Server errors by line key and column. */
  cells: Map<string, CellTexts>;
  /** The alert's rows: general errors, then the first marked cells. */
  general: string[];
}

/** Sorts a validation answer's field messages onto the header, the grid cells and the alert. */
export function splitPurchaseErrors(errors: Record<string, readonly string[]>, rows: readonly PurchaseEntryRow[]): SplitErrors {
  const header: HeaderErrors = {};
  const cells = new Map<string, CellTexts>();
  const general: string[] = [];
  const marked: { line: number; message: string }[] = [];
  for (const [key, messages] of Object.entries(errors)) {
    if (messages.length === 0) continue;
    if ((HEADER_FIELDS as readonly string[]).includes(key)) {
      header[key as HeaderField] = messages[0];
      continue;
    }
    const m = /^items\.(\d+)\.(.+)$/.exec(key);
    if (!m) {
      general.push(...messages);
      continue;
    }
    const line = Number(m[1]);
    const column = FIELD_COLUMN[m[2]];
    const row = rows[line];
    if (!column || !row) {
      general.push(`Line ${line + 1}: ${messages[0]}`);
      continue;
    }
    const own = cells.get(row.key) ?? {};
    if (own[column] === undefined) {
      own[column] = messages[0];
      marked.push({ line, message: messages[0] });
    }
    cells.set(row.key, own);
  }
  for (const cell of marked.slice(0, LISTED_CELLS)) {
    general.push(`Line ${cell.line + 1} (${rows[cell.line].item_name}): ${cell.message}`);
  }
  return { header, cells, general };
}

// ---- Lines from an item, a search hit or an order ----

/** A source value as cell text: missing, empty or zero gives an empty cell. */
function cellText(value: unknown): string {
  const n = toNumber(value);
  return n === 0 ? '' : String(n);
}

function blankRow(key: string, item_id: Id, item_name: string, pack_size: string | null | undefined): PurchaseEntryRow {
  return {
    key,
    item_id,
    item_name,
    pack_size: pack_size || null,
    batch_no: '',
    expiry: '',
    quantity: '',
    free_qty: '',
    purchase_rate: '',
    discount_percent: '',
    gst_rate: '0',
    mrp: '',
    sale_rate: '',
  };
}

/** A line for an item picked in the item search: no purchase rate, no quantity. */
export function rowFromSearchHit(hit: Pick<ItemLookupHit, 'id' | 'name' | 'pack_size' | 'gst_rate' | 'mrp' | 'sale_rate'>, key: string): PurchaseEntryRow {
  return {
    ...blankRow(key, hit.id, hit.name, hit.pack_size),
    gst_rate: String(toNumber(hit.gst_rate)),
    mrp: cellText(hit.mrp),
    sale_rate: cellText(hit.sale_rate),
  };
}

/** A line for an item read by id (the `itemId` parameter): with its purchase rate. */
export function rowFromItem(
  item: Pick<Item, 'id' | 'name' | 'pack_size' | 'gst_rate' | 'mrp' | 'sale_rate' | 'purchase_rate'>,
  key: string,
): PurchaseEntryRow {
  return { ...rowFromSearchHit({ ...item, mrp: item.mrp ?? 0, sale_rate: item.sale_rate ?? 0 }, key), purchase_rate: cellText(item.purchase_rate) };
}

export type OrderItem = Pick<Item, 'id' | 'name' | 'pack_size' | 'gst_rate' | 'mrp' | 'sale_rate' | 'purchase_rate'>;

/**
 * The lines of an order, given the item read for each order line (null where the read
 * failed): the quantity still to come, or the ordered one when nothing remains.
 */
export function rowsFromOrder(order: PurchaseOrder, items: readonly (OrderItem | null)[], newKey: () => string): PurchaseEntryRow[] {
  return (order.items ?? []).map((line, i) => {
    const item = items[i] ?? null;
    const name = line.item?.name || item?.name || `Item #${line.item_id}`;
    const pack = line.item?.pack_size || item?.pack_size || null;
    const ordered = toNumber(line.quantity);
    const remaining = Math.max(0, ordered - toNumber(line.received_qty));
    const rate = toNumber(line.rate) || toNumber(item?.purchase_rate);
    return {
      ...blankRow(newKey(), line.item_id, name, pack),
      quantity: cellText(remaining > 0 ? remaining : ordered),
      free_qty: cellText(line.free_qty),
      purchase_rate: cellText(rate),
      gst_rate: String(toNumber(item?.gst_rate)),
      mrp: cellText(item?.mrp),
      sale_rate: cellText(item?.sale_rate),
    };
  });
}

/** A copy of a line below it: the same item as a second batch. */
export function duplicateRow(row: PurchaseEntryRow, key: string): PurchaseEntryRow {
  return { ...row, key, batch_no: '', expiry: '', quantity: '', free_qty: '' };
}

/** How a GET is made: the path and its query, answering the body. */
export type Getter = (path: string, params?: Record<string, unknown>) => Promise<unknown>;

function dataOf<T>(body: unknown): T | null {
  const data = body && typeof body === 'object' ? (body as { data?: unknown }).data : undefined;
  return (data ?? null) as T | null;
}

export const OPEN_ORDER_STATUSES: readonly string[] = ['draft', 'sent', 'partial'];

/** The open orders of the supplier (any while none is chosen) whose number holds the text. */
export async function fetchOpenPurchaseOrders(
  get: Getter,
  supplierId: Id | null,
  text: string,
): Promise<ComboOption<PurchaseOrder>[]> {
  const rows = dataOf<PurchaseOrder[]>(await get('/purchase-orders', { per_page: 100 })) ?? [];
  const wanted = text.trim().toLowerCase();
  return (Array.isArray(rows) ? rows : [])
    .filter((o) => OPEN_ORDER_STATUSES.includes(String(o.status)))
    .filter((o) => supplierId === null || Number(o.supplier_id) === Number(supplierId))
    .filter((o) => String(o.po_no ?? '').toLowerCase().includes(wanted))
    .map((o) => ({
      id: o.id,
      label: o.po_no,
      sub: `${formatDate(o.po_date ?? '')} · ${o.supplier?.name ?? ''} · ${o.status}`,
      raw: o,
    }));
}

/** An order with the item read for each of its lines (in parallel; a failed read is null). */
export async function readPurchaseOrder(get: Getter, id: Id): Promise<{ order: PurchaseOrder; items: (OrderItem | null)[] }> {
  const order = dataOf<PurchaseOrder>(await get(`/purchase-orders/${id}`));
  if (!order) throw new Error('Could not load purchase order');
  const items = await Promise.all(
    (order.items ?? []).map((line) => get(`/items/${line.item_id}`).then((body) => dataOf<OrderItem>(body), () => null)),
  );
  return { order, items };
}

/**
 * An order loaded into the entry: its lines replace or follow the grid's, the header takes
 * the order, and the supplier only while none is chosen.
 */
export function withOrder(
  header: PurchaseEntryHeader,
  rows: readonly PurchaseEntryRow[],
  order: PurchaseOrder,
  loaded: readonly PurchaseEntryRow[],
  replace: boolean,
): { header: PurchaseEntryHeader; rows: PurchaseEntryRow[] } {
  const next: PurchaseEntryHeader = { ...header, purchase_order_id: order.id, po_label: order.po_no };
  if (header.supplier_id === null && order.supplier_id) {
    next.supplier_id = order.supplier_id;
    next.supplier_name = order.supplier?.name ?? '';
  }
  return { header: next, rows: replace ? [...loaded] : [...rows, ...loaded] };
}

export function purchaseTabTitle(header: Pick<PurchaseEntryHeader, 'supplier_id' | 'supplier_name'>): string {
  return header.supplier_id !== null && header.supplier_name ? `Purchase · ${header.supplier_name}` : 'Purchase Entry';
}

/** The understood month of a typed expiry as mm/yyyy, or null. */
export function understoodMonth(text: string): string | null {
  const iso = parseExpiry(text);
  return iso ? `${iso.slice(5, 7)}/${iso.slice(0, 4)}` : null;
}

/** Whether the typed expiry already reads as month, slash, four-digit year. */
export function expiryWritten(text: string): boolean {
  return /^\d{1,2}\/\d{4}$/.test(text.trim());
}
