// The rules of claim memos on the page: the form's lines (from a batch, without one, from the
// supplier's expiry stock), their amounts and the footer, the checks before saving, the
// request, the printed totals, and the settlement dialogs' proposals and bodies.
import {
  CLAIM_STATUS_TONES,
  CLAIM_TYPE_SHORT,
  type Claim,
  type ClaimInput,
  type ClaimLine,
  type ClaimReason,
  type ClaimReceipt,
  type ClaimType,
  type ExpiryClaimRow,
  type Id,
  type ItemLookupHit,
  type LookupBatch,
} from '../../core/records';
import type { BadgeTone } from '../../kit';
import { formatNumber, round2, toNumber } from '../../kit';

export const NO_SUPPLIER_TEXT = 'Select the supplier for this claim';
export const NO_LINES_TEXT = 'Add at least one item to the claim';
export const CHOOSE_SUPPLIER_TEXT = 'Choose the supplier first';
export const NO_EXPIRY_STOCK_TEXT = 'No expired / near-expiry stock from this supplier';
export const NO_BATCH_TEXT = 'No batch (goods not in stock)';
export const DEFAULT_EXPIRY_DAYS = '90';
export const CANCELLED_TEXT = 'Claim cancelled - stock put back';
export const RECEIPT_SAVED_TEXT = 'Claim receipt saved';
export const WRITTEN_OFF_TEXT = 'Written off';

/** The queries a memo's save or cancel makes stale: its lists and the stock it moved. */
export const CLAIM_STALE_PATHS = ['/claims', '/inventory', '/items'] as const;
/** After a receipt or write-off: the claims, and the bills whose balance a receipt lowered. */
export const SETTLE_STALE_PATHS = ['/claims', '/purchases'] as const;

/** A line of the memo form, its numbers as typed. */
export interface ClaimFormLine {
  key: number;
  item_id: Id;
  name: string;
  pack_size: string;
  batch_id: Id | null;
  purchase_id: Id | null;
  batch_no: string | null;
  expiry_date: string | null;
  quantity: string;
  free_qty: string;
  rate: string;
  mrp: string;
  gst_rate: string;
  remarks: string;
}

export interface ClaimHeader {
  supplier_id: Id | null;
  supplier_label: string;
  claim_type: ClaimType;
  claim_date: string;
  reason: ClaimReason;
  remarks: string;
}

/** A plain number as typed text: 2 → "2", 0.1 → "0.1". */
function numberText(value: unknown): string {
  return String(Math.round(toNumber(value) * 1000) / 1000);
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

function nextKey(lines: readonly ClaimFormLine[]): number {
  return lines.reduce((most, l) => Math.max(most, l.key), 0) + 1;
}

export function emptyHeader(day: string): ClaimHeader {
  return { supplier_id: null, supplier_label: '', claim_type: 'tax_invoice', claim_date: day, reason: 'expiry', remarks: '' };
}

/** The form of an existing memo: its values and lines. */
export function headerOf(claim: Claim): ClaimHeader {
  return {
    supplier_id: claim.supplier_id,
    supplier_label: claim.supplier?.name ?? '',
    claim_type: claim.claim_type === 'delivery_challan' ? 'delivery_challan' : 'tax_invoice',
    claim_date: (claim.claim_date ?? '').slice(0, 10),
    reason: (claim.reason as ClaimReason) || 'expiry',
    remarks: claim.remarks ?? '',
  };
}

export function linesOf(claim: Claim): ClaimFormLine[] {
  return (claim.items ?? []).map((l: ClaimLine, i) => ({
    key: i + 1,
    item_id: l.item_id,
    name: l.item?.name ?? `#${l.item_id}`,
    pack_size: l.item?.pack_size ?? '',
    batch_id: l.batch_id ?? null,
    purchase_id: l.purchase_id ?? null,
    batch_no: l.batch_no ?? null,
    expiry_date: l.expiry_date ?? null,
    quantity: numberText(l.quantity),
    free_qty: numberText(l.free_qty),
    rate: numberText(l.rate),
    mrp: numberText(l.mrp),
    gst_rate: numberText(l.gst_rate),
    remarks: l.remarks ?? '',
  }));
}

/**
 * A line of a picked item: from a batch its number, expiry, whole stock, cost (empty when it
 * has none) and MRP (else the item's); without a batch quantity 1, no rate and the item's MRP.
 */
export function lineFromPick(lines: readonly ClaimFormLine[], item: ItemLookupHit, batch: LookupBatch | null): ClaimFormLine[] {
  const base = {
    key: nextKey(lines),
    item_id: item.id,
    name: item.name,
    pack_size: item.pack_size ?? '',
    purchase_id: null,
    free_qty: '0',
    gst_rate: numberText(item.gst_rate),
    remarks: '',
  };
  if (!batch) {
    return [...lines, { ...base, batch_id: null, batch_no: null, expiry_date: null, quantity: '1', rate: '', mrp: numberText(item.mrp) }];
  }
  return [
    ...lines,
    {
      ...base,
      batch_id: batch.id,
      batch_no: batch.batch_no,
      expiry_date: batch.expiry_date ?? null,
      quantity: numberText(batch.quantity),
      rate: present(batch.cost) ? numberText(batch.cost) : '',
      mrp: numberText(present(batch.mrp) ? batch.mrp : item.mrp),
    },
  ];
}

/** The expiry rows whose batch is not a line yet, appended with "expired" or "near expiry". */
export function addExpiryRows(lines: readonly ClaimFormLine[], rows: readonly ExpiryClaimRow[]): ClaimFormLine[] {
  const out = [...lines];
  const taken = new Set(lines.filter((l) => l.batch_id != null).map((l) => String(l.batch_id)));
  for (const r of rows) {
    if (taken.has(String(r.batch_id))) continue;
    taken.add(String(r.batch_id));
    out.push({
      key: nextKey(out),
      item_id: r.item_id,
      name: r.item_name,
      pack_size: '',
      batch_id: r.batch_id,
      purchase_id: r.purchase_id ?? null,
      batch_no: r.batch_no,
      expiry_date: r.expiry_date ?? null,
      quantity: numberText(r.quantity),
      free_qty: numberText(r.free_qty),
      rate: numberText(r.rate),
      mrp: numberText(r.mrp),
      gst_rate: numberText(r.gst_rate),
      remarks: r.expired ? 'expired' : 'near expiry',
    });
  }
  return out;
}

type Numbers = Pick<ClaimFormLine, 'quantity' | 'rate' | 'gst_rate'>;

function taxed(type: ClaimType | string): boolean {
  return type === 'tax_invoice';
}

/** quantity × rate, with GST added on a tax invoice; the free quantity carries none. */
export function lineAmount(line: Numbers, type: ClaimType | string): number {
  const value = toNumber(line.quantity) * toNumber(line.rate);
  return round2(taxed(type) ? value * (1 + toNumber(line.gst_rate) / 100) : value);
}

export interface ClaimTotals {
  taxable: number;
  gst: number;
  total: number;
}

/** Taxable Σ q × rate, GST Σ q × rate × GST/100 (0 on a challan), each rounded once. */
export function claimTotals(lines: readonly Numbers[], type: ClaimType | string): ClaimTotals {
  let taxable = 0;
  let gst = 0;
  for (const l of lines) {
    const value = toNumber(l.quantity) * toNumber(l.rate);
    taxable += value;
    if (taxed(type)) gst += (value * toNumber(l.gst_rate)) / 100;
  }
  const t = round2(taxable);
  const g = round2(gst);
  return { taxable: t, gst: g, total: round2(t + g) };
}

export function footerText(t: ClaimTotals): string {
  return `Taxable ₹${formatNumber(t.taxable)} · GST ₹${formatNumber(t.gst)} · Total ₹${formatNumber(t.total)}`;
}

/** The form's checks in their order; null when it may be sent. */
export function checkClaim(header: Pick<ClaimHeader, 'supplier_id'>, lines: readonly ClaimFormLine[]): string | null {
  if (header.supplier_id == null) return NO_SUPPLIER_TEXT;
  if (lines.length === 0) return NO_LINES_TEXT;
  return null;
}

export function claimInput(header: ClaimHeader, lines: readonly ClaimFormLine[]): ClaimInput {
  return {
    supplier_id: header.supplier_id as Id,
    supplier: header.supplier_label,
    claim_type: header.claim_type,
    claim_date: header.claim_date,
    reason: header.reason,
    remarks: header.remarks,
    items: lines.map((l) => ({
      item_id: l.item_id,
      batch_id: l.batch_id,
      purchase_id: l.purchase_id ?? null,
      batch_no: l.batch_no,
      expiry_date: l.expiry_date,
      quantity: toNumber(l.quantity),
      free_qty: toNumber(l.free_qty),
      rate: toNumber(l.rate),
      mrp: toNumber(l.mrp),
      gst_rate: toNumber(l.gst_rate),
      remarks: l.remarks.trim() || null,
    })),
  };
}

/** "written_off" → "written off". */
export function statusText(status: string | null | undefined): string {
  return (status ?? '').replace(/_/g, ' ');
}

export function statusTone(status: string | null | undefined): BadgeTone {
  return (CLAIM_STATUS_TONES as Record<string, BadgeTone>)[status ?? ''] ?? 'gray';
}

export function typeShort(type: string | null | undefined): string {
  return (CLAIM_TYPE_SHORT as Record<string, string>)[type ?? ''] ?? type ?? '';
}

/** The print's two total lines. */
export function printedTotals(claim: Claim): { taxes: string; total: string; received: string; creditNote: string } {
  const taxes =
    `Taxable ${formatNumber(claim.taxable_amount)}` +
    (taxed(claim.claim_type) ? ` · CGST ${formatNumber(claim.cgst)} · SGST ${formatNumber(claim.sgst)} · IGST ${formatNumber(claim.igst)}` : '');
  return {
    taxes,
    total: `Total ₹ ${formatNumber(claim.total_amount)}`,
    received: toNumber(claim.received_amount) > 0 ? ` · Received ${formatNumber(claim.received_amount)}` : '',
    creditNote: claim.credit_note_no ? ` · CN ${claim.credit_note_no}` : '',
  };
}

/** The receive dialog's values as typed. */
export interface ReceiptForm {
  amount: string;
  mode: string;
  credit_note_no: string;
  credit_note_date: string;
  purchase_id: Id | null;
  write_off_rest: boolean;
}

/** What the receive dialog proposes: the balance, a credit note, today, no bill. */
export function receiptDefaults(claim: Pick<Claim, 'balance_amount' | 'credit_note_no'>, day: string): ReceiptForm {
  return {
    amount: numberText(claim.balance_amount),
    mode: 'credit_note',
    credit_note_no: claim.credit_note_no ?? '',
    credit_note_date: day,
    purchase_id: null,
    write_off_rest: false,
  };
}

/** The body as typed: a blank amount is 0, a blank credit note null. */
export function receiptBody(form: ReceiptForm): ClaimReceipt {
  return {
    amount: toNumber(form.amount),
    mode: form.mode,
    credit_note_no: form.credit_note_no.trim() || null,
    credit_note_date: form.credit_note_date,
    purchase_id: form.purchase_id,
    write_off_rest: form.write_off_rest,
  };
}

export function writeOffBody(amount: string, remarks: string): { amount: number; remarks: string | null } {
  return { amount: toNumber(amount), remarks: remarks.trim() || null };
}

/** The proposed write-off amount: the balance. */
export function writeOffDefault(claim: Pick<Claim, 'balance_amount'>): string {
  return numberText(claim.balance_amount);
}
