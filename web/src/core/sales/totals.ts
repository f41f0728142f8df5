// The arithmetic of a counter bill, of its payment dialog and of a supplier's bill line.
// Pure functions of their inputs; the development Shop Server carries a port of
// calcSaleTotals, calcPurchaseLine and calcPurchaseTotals that must keep the same operation
// order, so change both together (the shared fixtures fixtures/sale-totals.json and
// fixtures/purchase-totals.json hold them to each other).
import { formatNumber, round2, toNumber } from '../money';
import type { SalePaymentInput } from '../records/sale';

/** The members of a bill line that the arithmetic reads; anything missing counts as 0. */
export interface SaleLineInput {
  /** Selling rate per unit, GST included. */
  rate?: unknown;
  /** Billed units; free units are not billed. */
  quantity?: unknown;
  discount_percent?: unknown;
  gst_rate?: unknown;
}

/** One bill line's figures, unrounded, before its share of the bill discount. */
export interface SaleLineTotals {
  gross: number;
  discount: number;
  amount: number;
  taxable: number;
  tax: number;
}

export interface GstRateTotals {
  rate: number;
  taxable: number;
  tax: number;
}

export interface SaleTotals {
  lines: SaleLineTotals[];
  gross: number;
  itemDiscount: number;
  billDiscount: number;
  taxable: number;
  tax: number;
  beforeRound: number;
  roundOff: number;
  grandTotal: number;
  totalQty: number;
  gstByRate: GstRateTotals[];
}

/** Rounds to the whole rupee with exact halves upwards, after rounding to paise. */
function wholeRupees(value: number): number {
  // Rounding the paise first keeps a shown "x.50" from going down when the unrounded sum
  // lies a hair below the half (20.20 + 128.20 + 32.10 is 180.49999999999997).
  return Math.round(round2(value)) + 0;
}

export function calcSaleLine(line: SaleLineInput): SaleLineTotals {
  const rate = toNumber(line.rate);
  const quantity = toNumber(line.quantity);
  const gst = toNumber(line.gst_rate);
  const gross = rate * quantity;
  const discount = (gross * toNumber(line.discount_percent)) / 100;
  const amount = gross - discount;
  const taxable = amount / (1 + gst / 100);
  return { gross, discount, amount, taxable, tax: amount - taxable };
}

/** Every figure of a bill, from its lines and the bill discount (redeemed points included). */
export function calcSaleTotals(lines: readonly SaleLineInput[], billDiscount: unknown = 0): SaleTotals {
  const lineTotals = lines.map(calcSaleLine);
  let billAmount = 0;
  for (const line of lineTotals) billAmount += line.amount;

  let applied = toNumber(billDiscount);
  if (applied > billAmount) applied = billAmount;
  if (applied < 0) applied = 0;

  let gross = 0;
  let itemDiscount = 0;
  let taxable = 0;
  let tax = 0;
  let totalQty = 0;
  const byRate = new Map<number, { taxable: number; tax: number }>();
  lines.forEach((line, i) => {
    const figures = lineTotals[i];
    const gst = toNumber(line.gst_rate);
    const share = billAmount !== 0 ? (figures.amount / billAmount) * applied : 0;
    const net = figures.amount - share;
    const lineTaxable = net / (1 + gst / 100);
    const lineTax = net - lineTaxable;
    gross += figures.gross;
    itemDiscount += figures.discount;
    taxable += lineTaxable;
    tax += lineTax;
    totalQty += toNumber(line.quantity);
    const sums = byRate.get(gst) ?? { taxable: 0, tax: 0 };
    sums.taxable += lineTaxable;
    sums.tax += lineTax;
    byRate.set(gst, sums);
  });

  const unrounded = billAmount - applied;
  const grandTotal = wholeRupees(unrounded);
  return {
    lines: lineTotals,
    gross: round2(gross),
    itemDiscount: round2(itemDiscount),
    billDiscount: round2(applied),
    taxable: round2(taxable),
    tax: round2(tax),
    beforeRound: round2(unrounded),
    roundOff: round2(grandTotal - unrounded),
    grandTotal,
    totalQty,
    gstByRate: [...byRate.entries()]
      .sort((a, b) => a[0] - b[0])
      .map(([rate, sums]) => ({ rate, taxable: round2(sums.taxable), tax: round2(sums.tax) })),
  };
}

// ---- Payment split ----

/** One row of the payment dialog, as typed. */
export interface PaymentRow {
  mode: string;
  amount: unknown;
  reference?: string | null;
}

export interface PaymentSplit {
  nonCash: number;
  cash: number;
  cashApplied: number;
  paid: number;
  balance: number;
  tendered: number;
  change: number;
  hasCredit: boolean;
  /** The first failed check; it blocks saving. */
  problem: string | null;
}

/** Payments may be off the total by this much before a check fails. */
export const PAYMENT_TOLERANCE = 0.004;

export const NEGATIVE_AMOUNT_MESSAGE = 'Amounts cannot be negative.';
export const NEEDS_CUSTOMER_MESSAGE =
  'Credit / partial payment needs a customer - select a customer on the bill (walk-in bills must be paid in full).';
export const SHORT_TENDER_MESSAGE = 'Tendered cash is less than the cash amount.';

export function nonCashExceedsMessage(nonCash: number): string {
  return `Non-cash payments (${formatNumber(nonCash)}) exceed the bill total.`;
}

/** The figures of the payment dialog for the rows typed against the bill's grand total. */
export function splitPayments(
  rows: readonly PaymentRow[],
  net: number,
  tenderedText: unknown,
  customerId: number | null | undefined,
): PaymentSplit {
  let nonCashSum = 0;
  let cashSum = 0;
  let negative = false;
  let hasCredit = false;
  for (const row of rows) {
    const amount = toNumber(row.amount);
    if (amount < 0) negative = true;
    if (row.mode === 'cash') cashSum += amount;
    else nonCashSum += amount;
    if (row.mode === 'credit' && amount > 0) hasCredit = true;
  }
  const nonCash = round2(nonCashSum);
  const cash = round2(cashSum);
  const cashApplied = round2(Math.max(0, Math.min(cash, net - nonCash)));
  const paid = round2(nonCash + cashApplied);
  const balance = round2(Math.max(0, net - paid));
  const tendered = toNumber(tenderedText);
  const change =
    tendered > 0 ? round2(Math.max(0, tendered - cashApplied)) : round2(Math.max(0, cash - cashApplied));

  let problem: string | null = null;
  if (negative) problem = NEGATIVE_AMOUNT_MESSAGE;
  else if (nonCash > net + PAYMENT_TOLERANCE) problem = nonCashExceedsMessage(nonCash);
  else if ((balance > PAYMENT_TOLERANCE || hasCredit) && !customerId) problem = NEEDS_CUSTOMER_MESSAGE;
  else if (tendered > 0 && tendered + PAYMENT_TOLERANCE < cashApplied) problem = SHORT_TENDER_MESSAGE;

  return { nonCash, cash, cashApplied, paid, balance, tendered, change, hasCredit, problem };
}

/** Typed text trimmed, or null when nothing is left. */
export function trimmedOrNull(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? null : trimmed;
}

/**
 * The payments the sale request carries: the applied cash first (surplus cash is change),
 * then every other row with an amount, in row order. Throws when the split has a problem,
 * since such a split must not be saved.
 */
export function buildSalePayments(rows: readonly PaymentRow[], split: PaymentSplit): SalePaymentInput[] {
  if (split.problem) throw new Error(split.problem);
  const payments: SalePaymentInput[] = [];
  if (split.cashApplied > 0) payments.push({ mode: 'cash', amount: split.cashApplied, reference: null });
  for (const row of rows) {
    if (row.mode === 'cash') continue;
    const amount = round2(toNumber(row.amount));
    // An amount that rounds to 0.00 would be a payment of nothing.
    if (amount > 0) payments.push({ mode: row.mode, amount, reference: trimmedOrNull(row.reference) });
  }
  return payments;
}

// ---- Purchase line ----

/** The members of a supplier's bill line that the arithmetic reads; missing counts as 0. */
export interface PurchaseLineInput {
  /** Rate per unit, GST excluded. */
  purchase_rate?: unknown;
  quantity?: unknown;
  free_qty?: unknown;
  discount_percent?: unknown;
  gst_rate?: unknown;
}

/** One purchase line's figures, unrounded. */
export interface PurchaseLineTotals {
  gross: number;
  discount: number;
  taxable: number;
  tax: number;
  amount: number;
  /** Cost of one unit received, GST excluded, free units included. */
  effectiveRate: number;
}

export function calcPurchaseLine(line: PurchaseLineInput): PurchaseLineTotals {
  const quantity = toNumber(line.quantity);
  const gross = toNumber(line.purchase_rate) * quantity;
  const discount = (gross * toNumber(line.discount_percent)) / 100;
  const taxable = gross - discount;
  const tax = (taxable * toNumber(line.gst_rate)) / 100;
  const units = quantity + toNumber(line.free_qty);
  return { gross, discount, taxable, tax, amount: taxable + tax, effectiveRate: units > 0 ? taxable / units : 0 };
}

/** A supplier's bill's figures: amounts rounded to paise, `net` to the whole rupee. */
export interface PurchaseTotals {
  /** Each line's figures, unrounded. */
  lines: PurchaseLineTotals[];
  gross: number;
  discount: number;
  taxable: number;
  tax: number;
  /** Other charges as counted: a negative entry counts 0. */
  other: number;
  beforeRound: number;
  roundOff: number;
  net: number;
  qty: number;
  free: number;
}

/** The totals of a supplier's bill from its lines and the other charges (freight and such). */
export function calcPurchaseTotals(lines: readonly PurchaseLineInput[], otherCharges: unknown = 0): PurchaseTotals {
  let gross = 0;
  let discount = 0;
  let taxable = 0;
  let tax = 0;
  let qty = 0;
  let free = 0;
  const lineTotals = lines.map(calcPurchaseLine);
  lines.forEach((line, i) => {
    const figures = lineTotals[i];
    gross += figures.gross;
    discount += figures.discount;
    taxable += figures.taxable;
    tax += figures.tax;
    qty += toNumber(line.quantity);
    free += toNumber(line.free_qty);
  });
  const other = Math.max(0, toNumber(otherCharges));
  const beforeRound = taxable + tax + other;
  const net = wholeRupees(beforeRound);
  return {
    lines: lineTotals,
    gross: round2(gross),
    discount: round2(discount),
    taxable: round2(taxable),
    tax: round2(tax),
    other: round2(other),
    beforeRound: round2(beforeRound),
    roundOff: round2(net - beforeRound),
    net,
    qty,
    free,
  };
}
