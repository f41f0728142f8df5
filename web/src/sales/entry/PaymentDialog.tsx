// The payment dialog: quick modes, payment rows, tendered cash and the figures of the split;
// after a save the same dialog shows the answer view.
import { useMemo, useState, type KeyboardEvent, type ReactNode } from 'react';
import { isNativeApp } from '../../core/bridge';
import type { SalePaymentInput } from '../../core/records/sale';
import { PAYMENT_MODES } from '../../core/sales/sales';
import { buildSalePayments, splitPayments } from '../../core/sales/totals';
import { Kbd, Modal, Spinner, cls, formatNumber, useShortcut } from '../../kit';
import {
  QUICK_BUTTONS,
  QUICK_KEY_CODES,
  fullRows,
  referencePlaceholder,
  splitRow,
  takesReference,
  type TypedPaymentRow,
} from './checkout';

export interface PaymentDialogProps {
  open: boolean;
  grandTotal: number;
  customerId: number | null;
  saving: boolean;
  errorHeading: string | null;
  errorList: readonly string[];
  /** Hands the request's payments and the change to saving. */
  onSave: (payments: SalePaymentInput[], change: number) => void;
  onClose: () => void;
  /** Once the bill is saved: the answer view and its title. */
  answer?: { title: string; view: ReactNode } | null;
}

export function PaymentDialog({ open, grandTotal, answer, onClose, ...form }: PaymentDialogProps) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="md"
      title={answer ? answer.title : `Payment - ₹ ${formatNumber(grandTotal)}`}
      initialFocus={answer ? '[data-new-bill]' : 'input[name="tendered"]'}
    >
      {answer ? answer.view : <PaymentForm grandTotal={grandTotal} {...form} />}
    </Modal>
  );
}

type FormProps = Omit<PaymentDialogProps, 'open' | 'onClose' | 'answer'>;

function PaymentForm({ grandTotal, customerId, saving, errorHeading, errorList, onSave }: FormProps) {
  const [rows, setRows] = useState<TypedPaymentRow[]>(() => fullRows('cash', grandTotal));
  const [tendered, setTendered] = useState('');
  const [alert, setAlert] = useState<string | null>(null);
  const hasCustomer = customerId !== null && customerId !== undefined;
  const split = useMemo(() => splitPayments(rows, grandTotal, tendered, customerId), [rows, grandTotal, tendered, customerId]);

  const quick = (mode: string) => {
    setRows(fullRows(mode, grandTotal));
    if (mode !== 'cash') setTendered('');
    setAlert(null);
  };

  const setRow = (at: number, patch: Partial<TypedPaymentRow>) => {
    setRows((list) => list.map((r, i) => (i === at ? { ...r, ...patch } : r)));
    setAlert(null);
  };

  const trySave = () => {
    if (saving) return;
    if (split.problem) {
      setAlert(split.problem);
      return;
    }
    setAlert(null);
    onSave(buildSalePayments(rows, split), split.change);
  };

  useShortcut('confirm', () => trySave());

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const quickMode = event.altKey && !event.ctrlKey && !event.metaKey ? QUICK_KEY_CODES[event.code] : undefined;
    if (quickMode) {
      event.preventDefault();
      quick(quickMode);
      return;
    }
    const target = event.target as HTMLElement;
    if (event.key === 'Enter' && !event.ctrlKey && !event.altKey && target.tagName === 'INPUT') {
      event.preventDefault();
      trySave();
    }
  };

  const modes = PAYMENT_MODES.filter((m) => m.value !== 'credit' || hasCustomer);
  return (
    <div className="pay" onKeyDown={onKeyDown}>
      <div className="pay-band" role="group" aria-label="Grand Total">
        <span>Grand Total</span>
        <b className="pay-total">{`₹ ${formatNumber(grandTotal)}`}</b>
      </div>
      <div className="pay-quick">
        {QUICK_BUTTONS.filter((b) => b.mode !== 'credit' || hasCustomer).map((b) => (
          <button key={b.mode} type="button" className="btn" onClick={() => quick(b.mode)}>
            {b.label} <Kbd k={b.key} />
          </button>
        ))}
      </div>
      <table className="pay-rows">
        <thead>
          <tr>
            <th>Mode</th>
            <th>Amount</th>
            <th>Reference</th>
            <th aria-label="Remove" />
          </tr>
        </thead>
        <tbody>
          {rows.map((row, at) => (
            <tr key={at}>
              <td>
                <select
                  className="input"
                  aria-label={`Mode ${at + 1}`}
                  value={row.mode}
                  onChange={(e) => setRow(at, { mode: e.target.value })}
                >
                  {modes.map((m) => (
                    <option key={m.value} value={m.value}>
                      {m.label}
                    </option>
                  ))}
                  {row.mode === 'credit' && !hasCustomer ? <option value="credit">Credit</option> : null}
                </select>
              </td>
              <td>
                <input
                  className="input num"
                  aria-label={`Amount ${at + 1}`}
                  inputMode="decimal"
                  value={row.amount}
                  onFocus={(e) => e.currentTarget.select()}
                  onChange={(e) => setRow(at, { amount: e.target.value })}
                />
              </td>
              <td>
                {takesReference(row.mode) ? (
                  <input
                    className="input"
                    aria-label={`Reference ${at + 1}`}
                    maxLength={100}
                    placeholder={referencePlaceholder(row.mode)}
                    value={row.reference}
                    onChange={(e) => setRow(at, { reference: e.target.value.slice(0, 100) })}
                  />
                ) : null}
              </td>
              <td>
                {rows.length > 1 ? (
                  <button
                    type="button"
                    className="icon-btn"
                    aria-label={`Remove payment ${at + 1}`}
                    onClick={() => setRows((list) => list.filter((_, i) => i !== at))}
                  >
                    ×
                  </button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="btn btn-sm" onClick={() => setRows((list) => [...list, splitRow(list, grandTotal)])}>
        Split payment
      </button>
      <div className="pay-figures">
        <label className="pay-tendered">
          <span className="field-label">Tendered cash</span>
          <input
            className="input num"
            name="tendered"
            aria-label="Tendered cash"
            inputMode="decimal"
            placeholder={split.cashApplied > 0 ? split.cashApplied.toFixed(2) : '0.00'}
            value={tendered}
            onChange={(e) => {
              setTendered(e.target.value);
              setAlert(null);
            }}
          />
        </label>
        <div className="pay-fig">
          <span>Paid</span>
          <b data-testid="pay-paid">{formatNumber(split.paid)}</b>
        </div>
        <div className={cls('pay-fig', split.balance > 0 && 'neg')}>
          <span>{hasCustomer ? 'Balance (credit)' : 'Balance'}</span>
          <b data-testid="pay-balance">{formatNumber(split.balance)}</b>
        </div>
        <div className="pay-fig">
          <span>Change due</span>
          <b data-testid="pay-change">{`₹ ${formatNumber(split.change)}`}</b>
        </div>
      </div>
      {split.problem ? (
        <div className="alert alert-warn small" data-testid="pay-problem">
          {split.problem}
        </div>
      ) : null}
      {errorHeading ? (
        <div className="alert alert-error pay-errors" data-testid="pay-errors">
          <b>{errorHeading}</b>
          {errorList.length ? (
            <ul>
              {errorList.map((text, i) => (
                <li key={i}>{text}</li>
              ))}
            </ul>
          ) : null}
        </div>
      ) : null}
      <div className="pay-actions">
        {alert ? (
          <span className="alert alert-error small" role="alert">
            {alert}
          </span>
        ) : null}
        <span className="grow" />
        <button type="button" className="btn btn-primary btn-lg" disabled={saving} aria-busy={saving} onClick={trySave}>
          {saving ? <Spinner /> : null} Save bill {isNativeApp() ? null : <Kbd action="confirm" />}
        </button>
      </div>
    </div>
  );
}
