// The bill of one counter billing tab: its state, the nine changes that move it, and the
// checks derived from it on every change. Pure; the screen keeps the state in a reducer.
import { round2, toNumber } from '../../core/money';
import type { DocumentType, SaleType } from '../../core/records/sale-readers';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import { calcSaleTotals, type SaleTotals } from '../../core/sales/totals';

export interface AttachedPrescription {
  id: number;
  name: string;
  isImage: boolean;
  /** The local address of the file; null once the bill was held (the address is not kept). */
  url: string | null;
}

export interface BillDraftLine {
  key: string;
  item_id: number;
  name: string;
  composition: string;
  schedule: string | null;
  prescription_required: boolean;
  pack_size: string | null;
  manufacturer: string | null;
  manufacturer_id: number | null;
  batch_id: number;
  batch_no: string;
  expiry: string | null;
  stock: number;
  mrp: number;
  rate: number;
  quantity: number;
  free_qty?: number;
  /** Absent: not yet matched against the active schemes; null: matched, none applies. */
  scheme_id?: number | null;
  discount_percent: number;
  gst_rate: number;
  cost: number | null;
  /** The server's message for this line after a refused save. */
  server_error?: string;
}

export interface BillDraft {
  bill_date: string;
  sale_type: SaleType | string;
  document_type: DocumentType | string;
  customer_id: number | null;
  customer_name: string;
  customer_phone: string;
  customer_discount: number;
  doctor_id: number | null;
  doctor_name: string;
  notes: string;
  lines: BillDraftLine[];
  bill_discount: number;
  redeem_points?: number;
  redeem_value?: number;
  prescription: AttachedPrescription | null;
  client_uuid: string | null;
  saved: boolean;
  /** The patient order this bill was made from, closed once the sale is booked; never kept by a reset or load. */
  order_id?: number | null;
}

export const WALK_IN = 'Walk in';

/** Today's date on this device's calendar, as YYYY-MM-DD. */
export function localToday(now: Date = new Date()): string {
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${now.getFullYear()}-${m}-${d}`;
}

export function initialBill(today: string = localToday()): BillDraft {
  return {
    bill_date: today,
    sale_type: 'retail',
    document_type: 'invoice',
    customer_id: null,
    customer_name: WALK_IN,
    customer_phone: '',
    customer_discount: 0,
    doctor_id: null,
    doctor_name: '',
    notes: '',
    lines: [],
    bill_discount: 0,
    prescription: null,
    client_uuid: null,
    saved: false,
  };
}

let keyCounter = 0;

/** A local line id: "l", the time in base 36, a running counter in base 36. */
export function newLineKey(now: number = Date.now()): string {
  keyCounter += 1;
  return 'l' + now.toString(36) + keyCounter.toString(36);
}

export interface LineOptions {
  quantity?: number;
  discount_percent?: number;
  /** The company bills without GST: the line carries rate 0. */
  gstOff?: boolean;
  key?: string;
}

function optionalNumber(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(String(value).trim());
  return Number.isFinite(n) ? n : null;
}

/** A grid line made from a picked item and one of its batches. */
export function lineFromPick(item: ItemLookupHit, batch: LookupBatch, options: LineOptions = {}): BillDraftLine {
  const saleRate = toNumber(batch.sale_rate);
  const mrp = toNumber(batch.mrp);
  return {
    key: options.key ?? newLineKey(),
    item_id: item.id,
    name: item.name,
    composition: item.composition || item.generic_name || '',
    schedule: item.schedule ?? null,
    prescription_required: Boolean(item.prescription_required),
    pack_size: item.pack_size ?? null,
    manufacturer: item.manufacturer_name ?? null,
    manufacturer_id: optionalNumber(item.manufacturer_id),
    batch_id: batch.id,
    batch_no: batch.batch_no,
    expiry: batch.expiry_date ?? null,
    stock: toNumber(batch.quantity),
    mrp,
    rate: saleRate > 0 ? saleRate : mrp,
    quantity: options.quantity ?? 1,
    discount_percent: options.discount_percent ?? 0,
    gst_rate: options.gstOff ? 0 : toNumber(item.gst_rate),
    cost: optionalNumber(batch.cost),
  };
}

export type BillChange =
  | { type: 'set'; patch: Partial<BillDraft> }
  | { type: 'reset'; bill?: BillDraft }
  | { type: 'load'; bill: BillDraft }
  | { type: 'addLine'; line: BillDraftLine }
  | { type: 'replaceLine'; key: string; line: BillDraftLine }
  | { type: 'updateLine'; key: string; patch: Partial<BillDraftLine> }
  | { type: 'removeLine'; key: string }
  | { type: 'duplicateLine'; key: string; newKey?: string }
  | { type: 'applyDiscountAll'; percent: number };

function mapLines(bill: BillDraft, fn: (lines: BillDraftLine[]) => BillDraftLine[]): BillDraft {
  const lines = fn(bill.lines);
  return lines === bill.lines ? bill : { ...bill, lines };
}

export function billReducer(bill: BillDraft, change: BillChange): BillDraft {
  switch (change.type) {
    case 'set':
      return { ...bill, ...change.patch };
    case 'reset':
      return change.bill ?? initialBill();
    case 'load':
      return change.bill.order_id == null ? change.bill : { ...change.bill, order_id: null };
    case 'addLine':
      return { ...bill, lines: [...bill.lines, change.line] };
    case 'replaceLine':
      return mapLines(bill, (lines) => {
        const at = lines.findIndex((l) => l.key === change.key);
        if (at < 0) return [...lines, { ...change.line, key: change.key }];
        const next = lines.slice();
        next[at] = { ...change.line, key: change.key };
        return next;
      });
    case 'updateLine':
      return mapLines(bill, (lines) => {
        const at = lines.findIndex((l) => l.key === change.key);
        if (at < 0) return lines;
        const next = lines.slice();
        next[at] = { ...lines[at], ...change.patch, key: change.key };
        return next;
      });
    case 'removeLine':
      return mapLines(bill, (lines) => {
        const next = lines.filter((l) => l.key !== change.key);
        return next.length === lines.length ? lines : next;
      });
    case 'duplicateLine':
      return mapLines(bill, (lines) => {
        const at = lines.findIndex((l) => l.key === change.key);
        if (at < 0) return lines;
        const next = lines.slice();
        next.splice(at + 1, 0, { ...lines[at], key: change.newKey ?? newLineKey() });
        return next;
      });
    case 'applyDiscountAll':
      return { ...bill, lines: bill.lines.map((l) => ({ ...l, discount_percent: change.percent })) };
  }
}

export interface LineIssues {
  quantity?: string;
  rate?: string;
  rateWarning?: string;
  discount?: string;
}

/** Billed and free units drawn from one batch's shelf. */
interface Drawn {
  billed: number;
  free: number;
}

/** A count as the cashier would write it: at most three decimals, no trailing zeros. */
function units(value: number): string {
  return String(Math.round(value * 1000) / 1000);
}

/** The stock message of an over-drawn batch; it names the free units when a scheme adds some. */
function overStock(line: BillDraftLine, drawn: Drawn): string {
  if (drawn.free > 0) return `${units(drawn.billed)} + ${units(drawn.free)} free > ${line.stock} in stock`;
  return `Only ${line.stock} in stock (batch ${line.batch_no})`;
}

/**
 * The checks of every line, by key; lines without issues are absent. Stock is checked per
 * batch: every line of a batch whose lines together (billed plus free units) draw more than
 * it holds is blocked, so two lines or a scheme's free units cannot empty a shelf twice.
 */
export function lineIssues(bill: Pick<BillDraft, 'lines' | 'document_type'>): Map<string, LineIssues> {
  const flagship = bill.document_type === 'flagship';
  const drawn = new Map<number, Drawn>();
  for (const line of bill.lines) {
    const sum = drawn.get(line.batch_id) ?? { billed: 0, free: 0 };
    sum.billed += Math.max(0, toNumber(line.quantity));
    sum.free += Math.max(0, toNumber(line.free_qty));
    drawn.set(line.batch_id, sum);
  }
  const issues = new Map<string, LineIssues>();
  for (const line of bill.lines) {
    const found: LineIssues = {};
    const quantity = toNumber(line.quantity);
    const stock = toNumber(line.stock);
    if (quantity <= 0) found.quantity = 'Quantity must be more than 0';
    else if (!flagship) {
      const sum = drawn.get(line.batch_id) ?? { billed: 0, free: 0 };
      if (sum.billed + sum.free > stock) found.quantity = overStock(line, sum);
    }
    const rate = toNumber(line.rate);
    const mrp = toNumber(line.mrp);
    if (rate <= 0) found.rate = 'Rate must be more than 0';
    else if (mrp > 0 && rate > mrp + 0.001) found.rateWarning = `Rate is above MRP (${line.mrp})`;
    const discount = toNumber(line.discount_percent);
    if (discount < 0 || discount > 100) found.discount = 'Discount must be 0–100%';
    if (found.quantity || found.rate || found.rateWarning || found.discount) issues.set(line.key, found);
  }
  return issues;
}

export function isBlocking(issues: Map<string, LineIssues>): boolean {
  for (const found of issues.values()) if (found.quantity || found.rate || found.discount) return true;
  return false;
}

export function prescriptionNeeded(lines: readonly BillDraftLine[]): boolean {
  return lines.some((l) => l.prescription_required || l.schedule === 'H1' || l.schedule === 'X');
}

export function billTotals(bill: BillDraft): SaleTotals {
  return calcSaleTotals(bill.lines, toNumber(bill.bill_discount) + toNumber(bill.redeem_value));
}

/** What picking an item leads to: an error, a batch taken at once, or the batch chooser. */
export type PickDecision =
  | { kind: 'refuse'; message: string }
  | { kind: 'batch'; batch: LookupBatch }
  | { kind: 'choose'; batches: LookupBatch[] };

export function decidePick(item: ItemLookupHit, flagship: boolean): PickDecision {
  const batches = item.batches ?? [];
  if (batches.length === 0)
    return {
      kind: 'refuse',
      message: flagship ? `${item.name}: no batch found for this item.` : `${item.name}: no stock available (stock 0).`,
    };
  if (item.matched_batch_id !== null && item.matched_batch_id !== undefined) {
    const matched = batches.find((b) => b.id === item.matched_batch_id);
    if (matched) return { kind: 'batch', batch: matched };
  }
  if (batches.length === 1) return { kind: 'batch', batch: batches[0] };
  return { kind: 'choose', batches };
}

export interface PickContext {
  /** The line a substitute replaces, by key. */
  replaceKey?: string;
  gstOff?: boolean;
}

/**
 * The change that puts a chosen batch on the bill, and the line that becomes current: a
 * replacement keeps the replaced line's key, discount and quantity; the same item and batch
 * again raises that line by one; otherwise a new line with the customer's discount.
 */
export function pickChange(
  bill: BillDraft,
  item: ItemLookupHit,
  batch: LookupBatch,
  context: PickContext = {},
): { change: BillChange; key: string } {
  if (context.replaceKey !== undefined) {
    const old = bill.lines.find((l) => l.key === context.replaceKey);
    const line = lineFromPick(item, batch, {
      key: context.replaceKey,
      quantity: old ? old.quantity : 1,
      discount_percent: old ? old.discount_percent : bill.customer_discount,
      gstOff: context.gstOff,
    });
    if (old) return { change: { type: 'replaceLine', key: old.key, line }, key: old.key };
    return { change: { type: 'addLine', line }, key: line.key };
  }
  const same = bill.lines.find((l) => l.item_id === item.id && l.batch_id === batch.id);
  if (same)
    return {
      change: { type: 'updateLine', key: same.key, patch: { quantity: round2(toNumber(same.quantity) + 1) } },
      key: same.key,
    };
  const line = lineFromPick(item, batch, { discount_percent: bill.customer_discount, gstOff: context.gstOff });
  return { change: { type: 'addLine', line }, key: line.key };
}

/** The document type a tab's `documentType` parameter asks for, or null to keep the bill's. */
export function documentTypeParam(value: unknown): DocumentType | null {
  return value === 'invoice' || value === 'quotation' || value === 'proforma' ? value : null;
}

/** The tab's title: the customer while the bill has lines, else what it was opened with. */
export function billTabTitle(bill: Pick<BillDraft, 'lines' | 'customer_name'>, openedTitle: string): string {
  if (bill.lines.length > 0) return `Bill: ${bill.customer_name || WALK_IN}`;
  return openedTitle.startsWith('Bill:') ? 'Sales Entry' : openedTitle;
}

/** Whether the date may differ from today for this document while flagship bills are on or off. */
export function dateEditable(documentType: string, flagshipEnabled: boolean): boolean {
  return documentType !== 'invoice' || flagshipEnabled;
}

/** Reads the text of a grid cell: the number it stands for, or null when it is not one. */
export function cellNumber(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

/** The line that actions use: the one last focused, clicked or added, else the last. */
export function currentLine(bill: BillDraft, currentKey: string | null): BillDraftLine | null {
  if (currentKey) {
    const found = bill.lines.find((l) => l.key === currentKey);
    if (found) return found;
  }
  return bill.lines.length ? bill.lines[bill.lines.length - 1] : null;
}
