// Offers on the counter bill: item and company schemes on lines, the bill scheme, the
// shared discount form, loyalty points and lines added from a kit, a repeated bill or an
// order. Pure functions; the screen dispatches what they return.
import { round2, toNumber } from '../../core/money';
import { COMPANY_SETTINGS_DEFAULTS } from '../../core/records';
import type { ItemLookupHit } from '../../core/records/items';
import type { SaleTotals } from '../../core/sales/totals';
import { lineFromPick, type BillDraft, type BillDraftLine } from './bill';

export interface Scheme {
  id: number;
  name: string;
  type: 'item' | 'bill' | string;
  is_active?: boolean;
  item_id?: number | null;
  manufacturer_id?: number | null;
  buy_qty?: number | string | null;
  free_qty?: number | string | null;
  discount_percent?: number | string | null;
  min_bill_value?: number | string | null;
  from_date?: string | null;
  to_date?: string | null;
  item?: { name?: string | null } | null;
  manufacturer?: { name?: string | null } | null;
}

function sameId(a: unknown, b: unknown): boolean {
  if (a === null || a === undefined || b === null || b === undefined) return false;
  return Number(a) === Number(b);
}

function hasId(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** The item scheme a line takes: its item's first, else its company's first. */
export function matchItemScheme(line: BillDraftLine, schemes: readonly Scheme[]): Scheme | null {
  const items = schemes.filter((s) => s.type === 'item');
  return (
    items.find((s) => sameId(s.item_id, line.item_id)) ??
    items.find((s) => !hasId(s.item_id) && sameId(s.manufacturer_id, line.manufacturer_id)) ??
    null
  );
}

export function schemeFreeQty(scheme: Scheme | null, quantity: unknown): number {
  if (!scheme) return 0;
  const buy = toNumber(scheme.buy_qty);
  const free = toNumber(scheme.free_qty);
  if (buy <= 0 || free <= 0) return 0;
  return Math.floor(toNumber(quantity) / buy) * free;
}

/**
 * What the scheme step writes into each line, by key; lines needing nothing are absent, so
 * applying the result and running again writes nothing (the screen's effect settles).
 */
export function schemeWrites(
  lines: readonly BillDraftLine[],
  schemes: readonly Scheme[],
): Map<string, Partial<BillDraftLine>> {
  const writes = new Map<string, Partial<BillDraftLine>>();
  if (schemes.length === 0) return writes;
  for (const line of lines) {
    const patch: Partial<BillDraftLine> = {};
    let scheme: Scheme | null;
    if (line.scheme_id === undefined) {
      scheme = matchItemScheme(line, schemes);
      patch.scheme_id = scheme ? scheme.id : null;
      if (scheme && toNumber(scheme.discount_percent) > toNumber(line.discount_percent))
        patch.discount_percent = toNumber(scheme.discount_percent);
    } else {
      scheme = line.scheme_id === null ? null : (schemes.find((s) => sameId(s.id, line.scheme_id)) ?? null);
    }
    const free = schemeFreeQty(scheme, line.quantity);
    if (free !== toNumber(line.free_qty)) patch.free_qty = free;
    if (Object.keys(patch).length) writes.set(line.key, patch);
  }
  return writes;
}

/** The bill value a bill scheme looks at: after line discounts, before the bill discount. */
export function billValue(totals: Pick<SaleTotals, 'gross' | 'itemDiscount'>): number {
  return round2(totals.gross - totals.itemDiscount);
}

export function billSchemeOffer(
  value: number,
  schemes: readonly Scheme[],
): { scheme: Scheme | null; discount: number } {
  let best: Scheme | null = null;
  for (const s of schemes) {
    if (s.type !== 'bill') continue;
    const pct = toNumber(s.discount_percent);
    if (pct <= 0 || toNumber(s.min_bill_value) > value) continue;
    if (!best || pct > toNumber(best.discount_percent)) best = s;
  }
  return { scheme: best, discount: best ? round2((value * toNumber(best.discount_percent)) / 100) : 0 };
}

export function billSchemeToast(scheme: Scheme): string {
  return `Scheme "${scheme.name}": ${toNumber(scheme.discount_percent)}% off this bill.`;
}

export type DiscountMode = 'percent' | 'amount';

export interface DiscountFigures {
  percent: number;
  amount: number;
  error: string | null;
}

/** The shared discount form: the typed text read as percent or amount against the base. */
export function discountFigures(text: string, mode: DiscountMode, base: number, maxText: string): DiscountFigures {
  const trimmed = text.trim();
  const v = trimmed === '' ? 0 : Number(trimmed);
  if (!Number.isFinite(v) || v < 0 || (trimmed !== '' && !/^[+]?(\d+\.?\d*|\.\d+)$/.test(trimmed)))
    return { percent: 0, amount: 0, error: 'Enter a valid number' };
  const percent = mode === 'percent' ? v : base > 0 ? (v / base) * 100 : 0;
  const amount = mode === 'amount' ? v : (base * v) / 100;
  return { percent, amount, error: percent > 100 ? `Cannot exceed ${maxText}` : null };
}

export function discountPreview(base: number, figures: DiscountFigures): string {
  return `On ${base.toFixed(2)} → discount ${figures.amount.toFixed(2)} (${round2(figures.percent)}%). Press Enter to apply.`;
}

/** Rupees per loyalty point from the company setting: the shared default when missing, 0 when not a number. */
export function loyaltyPointValue(setting: unknown): number {
  if (setting === undefined || setting === null || setting === '') return toNumber(COMPANY_SETTINGS_DEFAULTS.loyalty_point_value);
  const n = typeof setting === 'number' ? setting : Number(String(setting).trim());
  return Number.isFinite(n) ? n : 0;
}

/** Pressing the points button: returns the bill's new redeem fields, or null with nothing to use. */
export function toggleLoyalty(
  bill: Pick<BillDraft, 'redeem_points' | 'bill_discount'>,
  totals: Pick<SaleTotals, 'gross' | 'itemDiscount'>,
  points: number,
  pointValue: number,
): { redeem_points: number; redeem_value: number } | null {
  if (toNumber(bill.redeem_points) > 0) return { redeem_points: 0, redeem_value: 0 };
  const room = round2(totals.gross - totals.itemDiscount - toNumber(bill.bill_discount));
  const use = pointValue > 0 ? Math.min(points, Math.floor(room / pointValue)) : 0;
  if (use <= 0) return null;
  return { redeem_points: use, redeem_value: round2(use * pointValue) };
}

export interface BillLinesAnswer {
  lines: ReadonlyArray<{ item_id: number | string; quantity: number | string }>;
  lookup: readonly ItemLookupHit[];
}

/**
 * Lines for a kit, a repeated bill or an order: each item's first batch, always appended;
 * items or batches that are missing are named for the "No stock" toast.
 */
export function linesFromBillLines(
  answer: BillLinesAnswer,
  options: { discount_percent: number; gstOff?: boolean },
): { lines: BillDraftLine[]; missing: string[] } {
  const lines: BillDraftLine[] = [];
  const missing: string[] = [];
  for (const wanted of answer.lines) {
    const item = answer.lookup.find((hit) => Number(hit.id) === Number(wanted.item_id));
    const batch = item?.batches?.[0];
    if (!item || !batch) {
      missing.push(item ? item.name : `#${wanted.item_id}`);
      continue;
    }
    const line = lineFromPick(item, batch, { discount_percent: options.discount_percent, gstOff: options.gstOff });
    line.quantity = toNumber(wanted.quantity);
    lines.push(line);
  }
  return { lines, missing };
}

export function noStockToast(missing: readonly string[]): string | null {
  return missing.length ? `No stock: ${missing.join(', ')}` : null;
}

/**
 * The bill scheme's step after the offer changed: while the bill's discount still equals the
 * discount the screen last set by itself, it follows the offer (and a toast names the
 * scheme when it gives something); a discount the cashier set stays.
 */
export function followBillScheme(
  bill: Pick<BillDraft, 'bill_discount' | 'saved'>,
  remembered: number,
  offer: { scheme: Scheme | null; discount: number },
): { bill_discount: number; remembered: number; toast: string | null } | null {
  if (bill.saved) return null;
  if (round2(toNumber(bill.bill_discount)) !== round2(remembered)) return null;
  if (round2(offer.discount) === round2(remembered)) return null;
  return {
    bill_discount: offer.discount,
    remembered: offer.discount,
    toast: offer.discount > 0 && offer.scheme ? billSchemeToast(offer.scheme) : null,
  };
}
