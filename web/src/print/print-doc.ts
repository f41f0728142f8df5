// The print document: the one record every bill layout draws from, built either from a
// saved sale or from the billing screen's unsaved cart. Pure functions of their inputs.
import { round2, toNumber } from '../core/money';
import type { Sale } from '../core/records/sale';
import type { SaleTotals } from '../core/sales/totals';

export interface PrintLine {
  name: string;
  pack: string | null;
  mfr: string | null;
  batch_no: string | null;
  expiry: string | null;
  hsn: string | null;
  quantity: number;
  mrp: number;
  /** Selling rate per unit, GST included. */
  rate: number;
  discount_percent: number;
  gst_rate: number;
  taxable: number;
  tax: number;
  amount: number;
}

/** One GST rate of the bill: intra-state (CGST and SGST) or inter-state (IGST), never both. */
export interface GstSummaryRow {
  rate: number;
  taxable: number;
  cgst: number;
  sgst: number;
  igst: number;
}

export interface PrintPayment {
  mode: string;
  amount: number;
  reference: string | null;
}

export interface PrintDoc {
  /** Present only for a saved sale. */
  sale_id?: number;
  print_count?: number;
  title: string;
  banner: string | null;
  invoice_no: string;
  bill_no?: string | null;
  cashier?: string | null;
  bill_date: string;
  customer_name: string | null;
  customer_phone: string | null;
  customer_gstin?: string | null;
  customer_address?: string | null;
  doctor_name: string | null;
  doctor_reg?: string | null;
  created_at?: string | null;
  lines: PrintLine[];
  gross: number;
  item_discount: number;
  bill_discount: number;
  taxable: number;
  cgst: number;
  sgst: number;
  igst: number;
  round_off: number;
  net: number;
  paid: number;
  balance: number;
  change?: number;
  payments: PrintPayment[];
  gst: GstSummaryRow[];
  status?: string;
  /** Set only on the print-time copy; absent or true is a GST bill. */
  gst_bill?: boolean;
}

/** A line of the billing screen's cart, as far as a printed bill reads it. */
export interface PrintCartLine {
  name: string;
  pack_size?: string | null;
  manufacturer?: string | null;
  batch_no?: string | null;
  expiry?: string | null;
  quantity: unknown;
  mrp?: unknown;
  rate: unknown;
  discount_percent?: unknown;
  gst_rate?: unknown;
}

export interface PrintCart {
  bill_date: string;
  customer_name?: string | null;
  customer_phone?: string | null;
  doctor_name?: string | null;
  lines: readonly PrintCartLine[];
}

export interface CartPrintExtra {
  title: string;
  banner?: string | null;
  invoice_no: string;
  payments?: ReadonlyArray<{ mode: string; amount: unknown; reference?: string | null }>;
  change?: number;
}

export const ESTIMATE_EXTRA: CartPrintExtra = Object.freeze({
  title: 'ESTIMATE',
  banner: 'ESTIMATE - not a tax invoice',
  invoice_no: 'ESTIMATE',
});

/** The header values of a provisional bill kept in the offline outbox. */
export function offlineBillExtra(
  clientUuid: string,
  payments: CartPrintExtra['payments'] = [],
  change?: number,
): CartPrintExtra {
  return {
    title: 'TAX INVOICE',
    banner: 'OFFLINE BILL - provisional',
    invoice_no: `OFFLINE-${clientUuid.slice(0, 8)}`,
    payments,
    change,
  };
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function saleTitle(documentType: unknown): string {
  if (documentType === 'quotation') return 'QUOTATION';
  if (documentType === 'proforma') return 'PROFORMA INVOICE';
  return 'TAX INVOICE';
}

function saleGstSummary(sale: Sale, interstate: boolean): GstSummaryRow[] {
  const groups = new Map<number, { taxable: number; tax: number }>();
  for (const item of sale.items ?? []) {
    const rate = toNumber(item.gst_rate);
    const sums = groups.get(rate) ?? { taxable: 0, tax: 0 };
    sums.taxable += toNumber(item.taxable_amount);
    sums.tax += toNumber(item.tax_amount);
    groups.set(rate, sums);
  }
  return [...groups.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([rate, sums]) => {
      if (interstate) return { rate, taxable: round2(sums.taxable), cgst: 0, sgst: 0, igst: round2(sums.tax) };
      const half = round2(sums.tax / 2);
      return { rate, taxable: round2(sums.taxable), cgst: half, sgst: half, igst: 0 };
    });
}

/** The print document of a saved sale, with the cash handed back when the caller knows it. */
export function saleToPrintDoc(sale: Sale, change?: number): PrintDoc {
  const igst = toNumber(sale.igst);
  const manufacturerOf = (item: Sale['items'][number]) => {
    const m = item.item?.manufacturer;
    return nonEmpty(m?.short_name) ?? nonEmpty(m?.name);
  };
  return {
    sale_id: toNumber(sale.id),
    print_count: toNumber(sale.print_count),
    title: saleTitle(sale.document_type),
    banner: sale.status === 'cancelled' ? 'CANCELLED' : null,
    invoice_no: String(sale.invoice_no ?? ''),
    bill_no: sale.bill_no ?? null,
    cashier: sale.creator?.name ?? null,
    bill_date: nonEmpty(sale.print_date) ?? sale.bill_date,
    customer_name: sale.customer_name ?? sale.customer?.name ?? null,
    customer_phone: sale.customer_phone ?? sale.customer?.phone ?? null,
    customer_gstin: sale.customer?.gstin ?? null,
    customer_address: sale.customer?.address ?? null,
    doctor_name: sale.doctor_name ?? sale.doctor?.name ?? null,
    doctor_reg: sale.doctor?.registration_no ?? null,
    created_at: sale.created_at ?? null,
    lines: (sale.items ?? []).map((item) => ({
      name: item.item_name,
      pack: item.item?.pack_size ?? null,
      mfr: manufacturerOf(item),
      batch_no: item.batch_no ?? null,
      expiry: item.expiry_date ?? null,
      hsn: item.hsn_code ?? null,
      quantity: toNumber(item.quantity),
      mrp: toNumber(item.mrp),
      rate: toNumber(item.rate),
      discount_percent: toNumber(item.discount_percent),
      gst_rate: toNumber(item.gst_rate),
      taxable: toNumber(item.taxable_amount),
      tax: toNumber(item.tax_amount),
      amount: toNumber(item.amount),
    })),
    gross: toNumber(sale.gross_amount),
    item_discount: toNumber(sale.item_discount),
    bill_discount: toNumber(sale.bill_discount),
    taxable: toNumber(sale.taxable_amount),
    cgst: toNumber(sale.cgst),
    sgst: toNumber(sale.sgst),
    igst,
    round_off: toNumber(sale.round_off),
    net: toNumber(sale.net_amount),
    paid: toNumber(sale.paid_amount),
    balance: toNumber(sale.balance_amount),
    change,
    payments: (sale.payments ?? []).map((p) => ({
      mode: String(p.mode),
      amount: toNumber(p.amount),
      reference: p.reference ?? null,
    })),
    gst: saleGstSummary(sale, sale.is_interstate === true || igst > 0),
    status: sale.status,
  };
}

/** The print document of an unsaved cart: an estimate, or the provisional bill of an offline sale. */
export function cartToPrintDoc(cart: PrintCart, totals: SaleTotals, extra: CartPrintExtra): PrintDoc {
  const payments: PrintPayment[] = (extra.payments ?? []).map((p) => ({
    mode: p.mode,
    amount: toNumber(p.amount),
    reference: p.reference ?? null,
  }));
  const paid = round2(payments.reduce((sum, p) => sum + p.amount, 0));
  let lineSum = 0;
  for (const line of totals.lines) lineSum += line.amount;
  const discount = totals.billDiscount;

  const lines = cart.lines.map((line, i): PrintLine => {
    const amount = totals.lines[i]?.amount ?? 0;
    const gstRate = toNumber(line.gst_rate);
    const share = lineSum !== 0 ? (amount / lineSum) * discount : 0;
    const value = amount - share;
    const base = value / (1 + gstRate / 100);
    return {
      name: line.name,
      pack: line.pack_size ?? null,
      mfr: line.manufacturer ?? null,
      batch_no: line.batch_no ?? null,
      expiry: line.expiry ?? null,
      hsn: null,
      quantity: toNumber(line.quantity),
      mrp: toNumber(line.mrp),
      rate: toNumber(line.rate),
      discount_percent: toNumber(line.discount_percent),
      gst_rate: gstRate,
      taxable: round2(base),
      tax: round2(value - base),
      amount: round2(amount),
    };
  });

  const halfTax = round2(totals.tax / 2);
  return {
    title: extra.title,
    banner: extra.banner ?? null,
    invoice_no: extra.invoice_no,
    bill_date: cart.bill_date,
    customer_name: cart.customer_name ?? null,
    customer_phone: nonEmpty(cart.customer_phone),
    doctor_name: nonEmpty(cart.doctor_name),
    lines,
    gross: totals.gross,
    item_discount: totals.itemDiscount,
    bill_discount: totals.billDiscount,
    taxable: totals.taxable,
    cgst: halfTax,
    sgst: halfTax,
    igst: 0,
    round_off: totals.roundOff,
    net: totals.grandTotal,
    paid,
    balance: round2(Math.max(0, totals.grandTotal - paid)),
    change: extra.change,
    payments,
    gst: totals.gstByRate.map((row) => {
      const half = round2(row.tax / 2);
      return { rate: row.rate, taxable: row.taxable, cgst: half, sgst: half, igst: 0 };
    }),
  };
}

export type PrintCopy = 'original' | 'duplicate';
export type BillKind = 'gst' | 'normal';

/**
 * The copy that is actually printed: whether it is a GST bill (the company bills with GST
 * and a GST bill was asked for) and, for a duplicate, the duplicate mark on the banner.
 */
export function printTimeCopy(
  doc: PrintDoc,
  companySettings: Record<string, unknown> | null | undefined,
  kind: BillKind,
  copy: PrintCopy,
): PrintDoc {
  const gstBill = companySettings?.gst_billing !== 'non_gst' && kind === 'gst';
  let banner = doc.banner;
  if (copy === 'duplicate') banner = banner ? `${banner} · DUPLICATE` : 'DUPLICATE COPY';
  return { ...doc, gst_bill: gstBill, banner };
}
