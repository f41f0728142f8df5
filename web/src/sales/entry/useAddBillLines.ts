// Lines from a kit, a repeated bill or an order: each item's first batch, always appended,
// the last one current with its quantity focused; items without stock are named.
import { useCallback } from 'react';
import { useToast } from '../../kit';
import type { BillChange, BillDraft } from './bill';
import { linesFromBillLines, noStockToast, type BillLinesAnswer } from './offers';
import { useBill, type FocusTarget } from './SalesEntryScreen';

export interface AddLinesTarget {
  bill: Pick<BillDraft, 'customer_discount'>;
  dispatch: (change: BillChange) => void;
  setCurrentKey: (key: string | null) => void;
  requestFocus: (target: FocusTarget) => void;
  gstOff: boolean;
}

/** Appends the answer's lines to the bill; answers the "No stock" text, or null. */
export function addBillLinesTo(target: AddLinesTarget, answer: BillLinesAnswer): string | null {
  const { lines, missing } = linesFromBillLines(answer, {
    discount_percent: target.bill.customer_discount,
    gstOff: target.gstOff,
  });
  for (const line of lines) target.dispatch({ type: 'addLine', line });
  const last = lines[lines.length - 1];
  if (last) {
    target.setCurrentKey(last.key);
    target.requestFocus({ key: last.key, col: 'qty' });
  } else target.requestFocus('search');
  return noStockToast(missing);
}

/** `addBillLines(answer)` for the billing screen's bill. */
export function useAddBillLines(): (answer: BillLinesAnswer) => void {
  const { bill, dispatch, setCurrentKey, requestFocus, gstOff } = useBill();
  const toast = useToast();
  const discount = bill.customer_discount;
  return useCallback(
    (answer: BillLinesAnswer) => {
      const problem = addBillLinesTo({ bill: { customer_discount: discount }, dispatch, setCurrentKey, requestFocus, gstOff }, answer);
      if (problem) toast.error(problem);
    },
    [discount, dispatch, setCurrentKey, requestFocus, gstOff, toast],
  );
}
