// The bill's sums, always those of calcSaleTotals over the current lines.
import type { ReactNode } from 'react';
import { formatNumber, formatQty } from '../../kit';
import type { SaleTotals } from '../../core/sales/totals';

export interface TotalsPanelProps {
  totals: SaleTotals;
  lineCount: number;
  /** The margin panel's place, above the sums. */
  top?: ReactNode;
}

export function TotalsPanel({ totals, lineCount, top }: TotalsPanelProps) {
  const discount = totals.itemDiscount + totals.billDiscount;
  return (
    <section className="se-totals card" aria-label="Totals">
      {top}
      <div className="se-totals-counts small muted">
        <span>{`Items: ${lineCount}`}</span>
        <span>{`Total Qty: ${formatQty(totals.totalQty)}`}</span>
      </div>
      <dl className="se-sums">
        <dt>Sub Total</dt>
        <dd data-testid="total-gross">{formatNumber(totals.gross)}</dd>
        <dt>{totals.billDiscount > 0 ? `Discount (bill ${formatNumber(totals.billDiscount)})` : 'Discount'}</dt>
        <dd data-testid="total-discount">{formatNumber(discount)}</dd>
        <dt>
          GST <span className="muted">(incl.)</span>
        </dt>
        <dd data-testid="total-tax">{formatNumber(totals.tax)}</dd>
        <dt>Round Off</dt>
        <dd data-testid="total-round-off">{formatNumber(totals.roundOff)}</dd>
        <dt className="se-grand">Grand Total</dt>
        <dd className="se-grand" data-testid="grand-total">{`₹ ${formatNumber(totals.grandTotal)}`}</dd>
      </dl>
    </section>
  );
}
