// The offers the bill applies by itself: the day's active schemes, item schemes written into
// the lines, and the bill scheme's automatic discount.
import { useEffect, useMemo, useRef } from 'react';
import { useList } from '../../core/data';
import { round2, toNumber } from '../../core/money';
import type { SaleTotals } from '../../core/sales/totals';
import type { BillChange, BillDraft } from './bill';
import { localToday } from './bill';
import { billSchemeOffer, billValue, followBillScheme, schemeWrites, type Scheme } from './offers';

export const ACTIVE_SCHEMES_PATH = '/schemes/active';
/** The day's schemes are read again after this long. */
export const SCHEMES_STALE_MS = 5 * 60 * 1000;

const NONE: Scheme[] = [];

/**
 * The schemes active today, in the server's order; none while loading or after a failure.
 * Today's date is part of the cache key, so a tab left open past midnight asks again.
 */
export function useActiveSchemes(today: string = localToday()): Scheme[] {
  const query = useList<{ data?: Scheme[] }>(ACTIVE_SCHEMES_PATH, { date: today }, { staleTime: SCHEMES_STALE_MS });
  const rows = query.isError ? undefined : query.data?.data;
  return useMemo(() => (Array.isArray(rows) ? rows : NONE), [rows]);
}

/**
 * Item schemes on the lines of an unsaved bill: after every change of the lines or of the
 * schemes, each line that needs it gets one `updateLine`. Writes happen only where a value
 * differs, so the effect settles after one round.
 */
export function useItemSchemes(
  bill: Pick<BillDraft, 'lines' | 'saved'>,
  schemes: readonly Scheme[],
  dispatch: (change: BillChange) => void,
): void {
  const { lines, saved } = bill;
  useEffect(() => {
    if (saved || schemes.length === 0) return;
    for (const [key, patch] of schemeWrites(lines, schemes)) dispatch({ type: 'updateLine', key, patch });
  }, [lines, saved, schemes, dispatch]);
}

export interface BillSchemeApi {
  /** Call when a new bill starts: the remembered automatic discount goes back to 0. */
  newBill: () => void;
}

/**
 * The bill scheme: while the bill's discount is the one this hook last set by itself, it
 * follows the best bill scheme the bill value reaches, with a toast naming the scheme each
 * time the automatic discount changes to more than 0. A discount the cashier sets stays.
 */
export function useBillScheme(
  bill: Pick<BillDraft, 'bill_discount' | 'saved' | 'lines'>,
  totals: Pick<SaleTotals, 'gross' | 'itemDiscount'>,
  schemes: readonly Scheme[],
  dispatch: (change: BillChange) => void,
  notify: (text: string) => void,
): BillSchemeApi {
  const remembered = useRef(0);
  const value = billValue(totals);
  const offer = useMemo(() => billSchemeOffer(value, schemes), [value, schemes]);

  // An empty bill without a bill discount is a new bill as far as the scheme goes: the
  // discount the hook set on the previous bill no longer counts.
  const fresh = bill.lines.length === 0 && round2(toNumber(bill.bill_discount)) === 0 && !bill.saved;
  if (fresh && remembered.current !== 0) remembered.current = 0;

  // Read when the offer or the saved state changes, never on other re-renders.
  const live = useRef({ bill, offer, dispatch, notify });
  live.current = { bill, offer, dispatch, notify };
  useEffect(() => {
    const now = live.current;
    const step = followBillScheme(now.bill, remembered.current, now.offer);
    if (!step) return;
    remembered.current = step.remembered;
    now.dispatch({ type: 'set', patch: { bill_discount: step.bill_discount } });
    if (step.toast) now.notify(step.toast);
  }, [offer.discount, bill.saved]);

  return useMemo(() => ({ newBill: () => void (remembered.current = 0) }), []);
}
