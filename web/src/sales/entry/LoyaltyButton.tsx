// Loyalty points as a discount: the button of the action bar, shown while loyalty is on and
// the bill's saved customer has points.
import { useEffect, useRef } from 'react';
import { useOne } from '../../core/data';
import { toNumber } from '../../core/money';
import { settingOrDefault, type Customer } from '../../core/records';
import type { SaleTotals } from '../../core/sales/totals';
import { useAuth } from '../../core/session';
import { cls, formatNumber, useToast } from '../../kit';
import type { BillChange, BillDraft } from './bill';
import { loyaltyPointValue, toggleLoyalty } from './offers';

export const NO_POINTS_TEXT = 'No points to use on this bill.';
const TOOLTIP = "Use the customer's loyalty points as a discount";

function isOn(value: unknown): boolean {
  return value === true || value === 1 || value === '1' || value === 'true';
}

export interface LoyaltyButtonProps {
  bill: Pick<BillDraft, 'customer_id' | 'lines' | 'redeem_points' | 'redeem_value' | 'bill_discount'>;
  totals: Pick<SaleTotals, 'gross' | 'itemDiscount'>;
  dispatch: (change: BillChange) => void;
}

export function LoyaltyButton({ bill, totals, dispatch }: LoyaltyButtonProps) {
  const { session } = useAuth();
  const toast = useToast();
  const settings = (session?.company?.settings ?? {}) as Record<string, unknown>;
  const enabled = isOn(settingOrDefault(settings, 'loyalty_enabled'));
  const customer = useOne<Customer>('/customers', enabled ? bill.customer_id : null);
  const points = toNumber(customer.data?.loyalty_points);
  const used = toNumber(bill.redeem_points);

  if (!enabled || bill.customer_id === null || customer.isError || !customer.data || points <= 0) return null;

  const press = () => {
    const next = toggleLoyalty(bill, totals, points, loyaltyPointValue(settings.loyalty_point_value));
    if (!next) {
      toast.info(NO_POINTS_TEXT);
      return;
    }
    dispatch({ type: 'set', patch: next });
  };

  return (
    <button
      type="button"
      className={cls('btn', used > 0 && 'btn-primary')}
      title={TOOLTIP}
      disabled={bill.lines.length === 0}
      onClick={press}
    >
      {used > 0 ? `Points used: ${used} (₹ ${formatNumber(toNumber(bill.redeem_value))})` : `Use points (${points})`}
    </button>
  );
}

/**
 * Used points belong to the customer they were taken from: when the cashier changes the
 * bill's customer, they are given back. A bill replaced as a whole (a new bill, a restored
 * held bill) keeps its own.
 */
export function useLoyaltyFollowsCustomer(
  bill: Pick<BillDraft, 'customer_id' | 'lines' | 'redeem_points'>,
  dispatch: (change: BillChange) => void,
): void {
  const seen = useRef({ customer: bill.customer_id, lines: bill.lines });
  useEffect(() => {
    const before = seen.current;
    seen.current = { customer: bill.customer_id, lines: bill.lines };
    // A customer change alone keeps the lines as they were; a replaced bill brings its own.
    if (before.customer === bill.customer_id || before.lines !== bill.lines) return;
    if (toNumber(bill.redeem_points) > 0) dispatch({ type: 'set', patch: { redeem_points: 0, redeem_value: 0 } });
  }, [bill.customer_id, bill.lines, bill.redeem_points, dispatch]);
}
