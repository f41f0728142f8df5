// The arithmetic and request bodies of the two booking screens: an expense bill's GST and
// total, and the TDS on the ticked bills of a supplier.
import type { GeneralPurchaseInput, GeneralPurchaseMode, Id, TdsBill, TdsEntryInput } from '../../core/records';
import { formatNumber, round2, toNumber } from '../../kit';

export interface GeneralPurchaseForm {
  supplier_id: Id | null;
  supplier: string;
  expense_account_id: Id | null;
  expense: string;
  bill_no: string;
  bill_date: string;
  taxable_amount: string;
  gst_rate: number;
  payment_mode: GeneralPurchaseMode;
  narration: string;
  is_interstate: boolean;
}

export function emptyGeneralPurchase(today: string): GeneralPurchaseForm {
  return {
    supplier_id: null,
    supplier: '',
    expense_account_id: null,
    expense: '',
    bill_no: '',
    bill_date: today,
    taxable_amount: '',
    gst_rate: 18,
    payment_mode: 'credit',
    narration: '',
    is_interstate: false,
  };
}

/** GST of the amount before GST, and the bill's total. */
export function expenseTotals(amount: string, gstRate: number): { gst: number; total: number } {
  const taxable = toNumber(amount);
  const gst = round2((taxable * gstRate) / 100);
  return { gst, total: round2(taxable + gst) };
}

export function expenseTotalsText(amount: string, gstRate: number): string {
  const { gst, total } = expenseTotals(amount, gstRate);
  return `GST ₹${formatNumber(gst)} · Total ₹${formatNumber(total)}`;
}

export function generalPurchaseBody(form: GeneralPurchaseForm): GeneralPurchaseInput {
  return {
    supplier_id: form.supplier_id,
    supplier: form.supplier,
    expense_account_id: form.expense_account_id,
    expense: form.expense,
    bill_no: form.bill_no.trim() || null,
    bill_date: form.bill_date,
    taxable_amount: toNumber(form.taxable_amount),
    gst_rate: form.gst_rate,
    payment_mode: form.payment_mode,
    narration: form.narration.trim() || null,
    is_interstate: form.is_interstate,
  };
}

export const DEFAULT_TDS_PERCENT = '0.1';
export const DEFAULT_TDS_SECTION = '194Q';

/** The rate a chosen supplier puts into "TDS %": its own when set and not 0, else the typed one. */
export function rateForSupplier(tdsPercent: unknown, typed: string): string {
  const n = toNumber(tdsPercent);
  return n ? String(n) : typed;
}

/** A typed percent, or NaN for text that is not a plain number. */
function percentOf(text: string): number {
  const t = text.trim();
  return /^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t) ? Number(t) : Number.NaN;
}

/** Base = round2(Σ taxable of the ticked bills); TDS = round2(base × % / 100), 0 for a bad %. */
export function tdsTotals(bills: readonly TdsBill[], ticked: ReadonlySet<Id>, percent: string): { base: number; tds: number } {
  const base = round2(bills.filter((b) => ticked.has(b.id)).reduce((sum, b) => sum + toNumber(b.taxable_amount), 0));
  const pct = percentOf(percent);
  return { base, tds: Number.isFinite(pct) ? round2((base * pct) / 100) : 0 };
}

export function tdsTotalsText(base: number, tds: number): string {
  return `Base ₹${formatNumber(base)} · TDS ₹${formatNumber(tds)}`;
}

export function canPostTds(tickedCount: number, tds: number): boolean {
  return tickedCount > 0 && tds > 0;
}

export function tdsBody(supplierId: Id, bills: readonly TdsBill[], ticked: ReadonlySet<Id>, percent: string, date: string, section: string): TdsEntryInput {
  return {
    supplier_id: supplierId,
    purchase_ids: bills.filter((b) => ticked.has(b.id)).map((b) => b.id),
    tds_percent: toNumber(percent),
    entry_date: date,
    section,
  };
}
