// Lines from a kit, a repeated bill or an order: each item's first batch, always appended,
// the last one current with its quantity focused; items without stock are named.
import { useCallback, useEffect, useState } from 'react';
import { useToast } from '../../kit';
import type { BillChange, BillDraft } from './bill';
import { linesFromBillLines, noStockToast, type BillLinesAnswer } from './offers';
import { useBill } from './bill-context';

export interface AddLinesTarget {
  bill: Pick<BillDraft, 'customer_discount'>;
  dispatch: (change: BillChange) => void;
  setCurrentKey: (key: string | null) => void;
  gstOff: boolean;
}

export interface AddedLines {
  /** The line that became current, or null when nothing was added. */
  lastKey: string | null;
  /** The "No stock" text, or null. */
  problem: string | null;
}

/** Appends the answer's lines to the bill and makes the last one current. */
export function addBillLinesTo(target: AddLinesTarget, answer: BillLinesAnswer): AddedLines {
  const { lines, missing } = linesFromBillLines(answer, {
    discount_percent: target.bill.customer_discount,
    gstOff: target.gstOff,
  });
  for (const line of lines) target.dispatch({ type: 'addLine', line });
  const last = lines.length ? lines[lines.length - 1].key : null;
  if (last) target.setCurrentKey(last);
  return { lastKey: last, problem: noStockToast(missing) };
}

/** `addBillLines(answer)` for the billing screen's bill. */
export function useAddBillLines(): (answer: BillLinesAnswer) => void {
  const { bill, dispatch, setCurrentKey, requestFocus, gstOff } = useBill();
  const toast = useToast();
  const discount = bill.customer_discount;
  // The quantity of the last added line is focused once that line is on the screen.
  const [focusKey, setFocusKey] = useState<{ key: string | null } | null>(null);
  useEffect(() => {
    if (!focusKey) return;
    if (focusKey.key !== null && !bill.lines.some((l) => l.key === focusKey.key)) return;
    setFocusKey(null);
    requestFocus(focusKey.key === null ? 'search' : { key: focusKey.key, col: 'qty' });
  }, [focusKey, bill.lines, requestFocus]);

  return useCallback(
    (answer: BillLinesAnswer) => {
      const added = addBillLinesTo({ bill: { customer_discount: discount }, dispatch, setCurrentKey, gstOff }, answer);
      setFocusKey({ key: added.lastKey });
      if (added.problem) toast.error(added.problem);
    },
    [discount, dispatch, setCurrentKey, gstOff, toast],
  );
}
