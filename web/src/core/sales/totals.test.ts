import { describe, expect, it } from 'vitest';
import { picked, purchaseTotalsFixture, saleTotalsFixture } from './fixture';
import {
  buildSalePayments,
  calcPurchaseLine,
  calcPurchaseTotals,
  calcSaleTotals,
  NEEDS_CUSTOMER_MESSAGE,
  splitPayments,
  type PaymentRow,
} from './totals';

const { sale_totals, payments, purchase_lines } = saleTotalsFixture;

describe('calcSaleTotals (shared cases)', () => {
  it.each(sale_totals.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const { payments: _ignored, ...expected } = c.expected;
    expect(picked(calcSaleTotals(c.lines, c.bill_discount), expected)).toEqual(expected);
  });

  it('changes nothing it is given and defaults the bill discount to none', () => {
    const lines = [{ rate: 56, quantity: 3, discount_percent: 10, gst_rate: 12 }];
    const copy = structuredClone(lines);
    const totals = calcSaleTotals(lines);
    expect(lines).toEqual(copy);
    expect(totals.billDiscount).toBe(0);
    expect(totals.grandTotal).toBe(151);
  });
});

describe('splitPayments and the request payments (shared cases)', () => {
  it.each(payments.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const split = splitPayments(c.rows, c.net, c.tendered, c.customer_id);
    const { payments: sent, ...figures } = c.expected;
    expect(picked(split, figures)).toEqual(figures);
    if (sent !== undefined) expect(buildSalePayments(c.rows, split)).toEqual(sent);
  });

  it('refuses to build payments for a split with a problem', () => {
    const rows: PaymentRow[] = [{ mode: 'cash', amount: '300' }];
    const split = splitPayments(rows, 500, '', null);
    expect(() => buildSalePayments(rows, split)).toThrow(NEEDS_CUSTOMER_MESSAGE);
  });

  it('reads unreadable amounts as 0 and leaves rows of nothing out', () => {
    const rows: PaymentRow[] = [
      { mode: 'cash', amount: '500' },
      { mode: 'card', amount: 'abc', reference: 'x' },
      { mode: 'upi', amount: '0.001' },
    ];
    const split = splitPayments(rows, 500, '', null);
    expect(split).toMatchObject({ nonCash: 0, cashApplied: 500, paid: 500, balance: 0, problem: null });
    expect(buildSalePayments(rows, split)).toEqual([{ mode: 'cash', amount: 500, reference: null }]);
  });
});

describe('calcPurchaseLine (shared cases)', () => {
  it.each(purchase_lines.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(picked(calcPurchaseLine(c.line), c.expected)).toEqual(c.expected);
  });
});

describe('calcPurchaseTotals (shared cases)', () => {
  it.each(purchaseTotalsFixture.purchase_totals.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(picked(calcPurchaseTotals(c.lines, c.other_charges), c.expected)).toEqual(c.expected);
  });
});
