// The shared whole-bill cases: the server's tests book the same bills and must store these totals.
import { describe, expect, it } from 'vitest';
import fixture from '../../../../fixtures/sale-bills.json';
import { calcSaleTotals } from './totals';

describe('whole bills shared with the server', () => {
  it.each(fixture.bills.map((b) => [b.name, b] as const))('%s', (_, bill) => {
    const t = calcSaleTotals(bill.lines, bill.bill_discount + bill.redeem_points);
    expect({
      gross: t.gross,
      item_discount: t.itemDiscount,
      bill_discount: t.billDiscount,
      taxable: t.taxable,
      tax: t.tax,
      round_off: t.roundOff,
      net: t.grandTotal,
    }).toEqual(bill.expected);
  });
});
