// The totals card of a supplier's bill with its payment block.
import { round2 } from '../../core/money';
import type { PurchaseTotals } from '../../core/sales/totals';
import { cls, formatMoney, formatNumber } from '../../kit';
import { PURCHASE_PAYMENT_MODE_OPTIONS, paidNow, type HeaderErrors, type PaymentModeChoice, type PurchaseEntryHeader } from './purchase';

export interface PurchaseTotalsCardProps {
  header: PurchaseEntryHeader;
  totals: PurchaseTotals;
  errors: HeaderErrors;
  onChange: (patch: Partial<PurchaseEntryHeader>) => void;
}

function Row({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className={cls('pe-total', className)}>
      <span>{label}</span>
      <span className="num">{value}</span>
    </div>
  );
}

export function PurchaseTotalsCard({ header, totals, errors, onChange }: PurchaseTotalsCardProps) {
  const credit = header.payment_mode === 'credit';
  const balance = round2(totals.net - paidNow(header));
  return (
    <aside className="card pe-totals" aria-label="Totals">
      <Row label="Gross" value={formatNumber(totals.gross)} />
      <Row label="Discount" value={`- ${formatNumber(totals.discount)}`} />
      <Row label="Taxable" value={formatNumber(totals.taxable)} />
      <Row label="GST" value={formatNumber(totals.tax)} />
      <label className="pe-total">
        <span>Other charges</span>
        <input
          className="input num pe-other"
          type="text"
          inputMode="decimal"
          autoComplete="off"
          aria-label="Other charges"
          value={header.other_charges}
          onChange={(e) => onChange({ other_charges: e.target.value })}
        />
      </label>
      <Row label="Round off" value={formatNumber(totals.roundOff)} />
      <Row label="Net amount" value={formatMoney(totals.net)} className="pe-net" />

      <div className="pe-pay">
        <label className="pe-pay-field">
          <span className="field-label">Payment mode</span>
          <select
            className="input"
            aria-label="Payment mode"
            value={header.payment_mode}
            onChange={(e) => {
              const mode = e.target.value as PaymentModeChoice;
              onChange(mode === 'credit' ? { payment_mode: mode, paid_amount: '' } : { payment_mode: mode });
            }}
          >
            {PURCHASE_PAYMENT_MODE_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
          {errors.payment_mode ? <span className="field-error">{errors.payment_mode}</span> : null}
        </label>
        <div className="pe-pay-field">
          <span className="field-label">Paid amount</span>
          <div className="pe-paid">
            <input
              className={cls('input num', errors.paid_amount && 'invalid')}
              type="text"
              inputMode="decimal"
              autoComplete="off"
              aria-label="Paid amount"
              disabled={credit}
              value={credit ? '' : header.paid_amount}
              onChange={(e) => onChange({ paid_amount: e.target.value })}
            />
            <button
              type="button"
              className="btn"
              title="Pay full net amount"
              disabled={credit}
              onClick={() => onChange({ paid_amount: totals.net.toFixed(2) })}
            >
              Full
            </button>
          </div>
          {errors.paid_amount ? <span className="field-error">{errors.paid_amount}</span> : null}
        </div>
        <div className="pe-balance">{`Balance to supplier: ${formatNumber(balance)}`}</div>
      </div>
    </aside>
  );
}
