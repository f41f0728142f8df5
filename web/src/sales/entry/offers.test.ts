import { describe, expect, it } from 'vitest';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import { lineFromPick, type BillDraftLine } from './bill';
import {
  billSchemeOffer,
  discountFigures,
  discountPreview,
  followBillScheme,
  linesFromBillLines,
  loyaltyPointValue,
  noStockToast,
  schemeWrites,
  toggleLoyalty,
  type Scheme,
} from './offers';

const batch: LookupBatch = { id: 1, batch_no: 'B1', quantity: 100, mrp: 10, sale_rate: 10 };
function hit(id: number, name: string, batches: LookupBatch[] = [batch], manufacturer_id = 3): ItemLookupHit {
  return { id, name, manufacturer_id, gst_rate: 12, mrp: 10, sale_rate: 10, stock: 100, batches };
}
function line(extra: Partial<BillDraftLine> = {}): BillDraftLine {
  return { ...lineFromPick(hit(7, 'Crocin'), batch), key: 'a', ...extra };
}
const tenPlusOne: Scheme = { id: 1, name: 'Crocin 10+1', type: 'item', item_id: 7, buy_qty: 10, free_qty: 1 };
const company: Scheme = { id: 2, name: 'Acme 10%', type: 'item', item_id: null, manufacturer_id: 3, discount_percent: 10 };

/** Runs the scheme step the way the screen does, until it settles; counts the writes. */
function settle(lines: BillDraftLine[], schemes: Scheme[]): { lines: BillDraftLine[]; writes: number } {
  let writes = 0;
  for (;;) {
    const w = schemeWrites(lines, schemes);
    if (w.size === 0) return { lines, writes };
    writes += w.size;
    lines = lines.map((l) => (w.has(l.key) ? { ...l, ...w.get(l.key) } : l));
  }
}

describe('item schemes on lines', () => {
  it('gives free units that follow the quantity', () => {
    let l = settle([line({ quantity: 9 })], [tenPlusOne]).lines;
    expect(l[0].scheme_id).toBe(1);
    expect(l[0].free_qty ?? 0).toBe(0);
    const freeAt = (q: number) => {
      const r = settle([{ ...l[0], quantity: q }], [tenPlusOne]);
      l = r.lines;
      return [l[0].free_qty, r.writes];
    };
    expect([10, 25, 5].map(freeAt)).toEqual([
      [1, 1],
      [2, 1],
      [0, 1],
    ]);
  });

  it('raises the discount only upwards, once', () => {
    expect(settle([line({ discount_percent: 12 })], [company]).lines[0].discount_percent).toBe(12);
    const raised = settle([line({ discount_percent: 5 })], [company]).lines[0];
    expect(raised).toMatchObject({ discount_percent: 10, scheme_id: 2 });
    // The cashier lowers it afterwards: it stays lowered.
    expect(settle([{ ...raised, discount_percent: 2 }], [company]).lines[0].discount_percent).toBe(2);
  });

  it("prefers the item's scheme over its company's and keeps a copied line's scheme", () => {
    expect(settle([line()], [company, tenPlusOne]).lines[0].scheme_id).toBe(1);
    const copy = { ...line({ key: 'b', scheme_id: 2, quantity: 20 }) };
    expect(settle([copy], [tenPlusOne, company]).lines[0].scheme_id).toBe(2);
  });

  it('matches lines added before the list arrived, and marks unmatched lines null', () => {
    const early = [line(), line({ key: 'z', item_id: 99, manufacturer_id: 4 })];
    expect(schemeWrites(early, []).size).toBe(0);
    const after = settle(early, [tenPlusOne]).lines;
    expect(after.map((l) => l.scheme_id)).toEqual([1, null]);
  });
});

describe('bill scheme', () => {
  const bills: Scheme[] = [
    { id: 5, name: 'Five', type: 'bill', min_bill_value: 1000, discount_percent: 5 },
    { id: 6, name: 'Eight', type: 'bill', min_bill_value: 2000, discount_percent: 8 },
    { id: 7, name: 'Eight again', type: 'bill', min_bill_value: 2000, discount_percent: 8 },
  ];
  it.each([
    [1500, 75, 'Five'],
    [2500, 200, 'Eight'],
    [900, 0, null],
  ])('a bill of %d gets %d', (value, discount, name) => {
    const offer = billSchemeOffer(value, bills);
    expect(offer.discount).toBe(discount);
    expect(offer.scheme?.name ?? null).toBe(name);
  });

  it('counts a missing minimum as 0', () => {
    expect(billSchemeOffer(10, [{ id: 1, name: 'Any', type: 'bill', discount_percent: 2 }]).discount).toBe(0.2);
  });

  it('follows the bill until the cashier sets a discount, toasting each automatic change', () => {
    let billDiscount = 0;
    let remembered = 0;
    const toasts: string[] = [];
    const step = (value: number) => {
      const r = followBillScheme({ bill_discount: billDiscount, saved: false }, remembered, billSchemeOffer(value, bills));
      if (!r) return;
      billDiscount = r.bill_discount;
      remembered = r.remembered;
      if (r.toast) toasts.push(r.toast);
    };
    step(1500);
    step(1500);
    step(2500);
    step(900);
    expect(toasts).toEqual(['Scheme "Five": 5% off this bill.', 'Scheme "Eight": 8% off this bill.']);
    expect(billDiscount).toBe(0);
    step(1500);
    billDiscount = 50; // typed by the cashier
    step(2500);
    expect(billDiscount).toBe(50);
    expect(followBillScheme({ bill_discount: 0, saved: true }, 0, billSchemeOffer(1500, bills))).toBeNull();
  });
});

describe('discount form', () => {
  it.each([
    ['150', 'percent', 200, '100%', 'Cannot exceed 100%'],
    ['250', 'amount', 200, 'the bill amount', 'Cannot exceed the bill amount'],
    ['abc', 'percent', 200, '100%', 'Enter a valid number'],
    ['-1', 'percent', 200, '100%', 'Enter a valid number'],
    ['', 'percent', 200, '100%', null],
    ['50', 'amount', 200, 'the bill amount', null],
  ] as const)('%j as %s on %d', (text, mode, base, max, error) => {
    expect(discountFigures(text, mode, base, max).error).toBe(error);
  });

  it('previews the amount and percent', () => {
    const f = discountFigures('50', 'amount', 200, 'the bill amount');
    expect(f).toMatchObject({ percent: 25, amount: 50 });
    expect(discountPreview(200, discountFigures('12.345', 'percent', 200, '100%'))).toBe(
      'On 200.00 → discount 24.69 (12.35%). Press Enter to apply.',
    );
    expect(discountFigures('5', 'amount', 0, 'the bill amount').percent).toBe(0);
  });
});

describe('loyalty points', () => {
  it('uses what fits the bill and returns them on the second press', () => {
    const totals = { gross: 130, itemDiscount: 10 };
    const used = toggleLoyalty({ bill_discount: 0 }, totals, 300, 1);
    expect(used).toEqual({ redeem_points: 120, redeem_value: 120 });
    expect(toggleLoyalty({ ...used!, bill_discount: 0 }, totals, 300, 1)).toEqual({ redeem_points: 0, redeem_value: 0 });
    expect(toggleLoyalty({ bill_discount: 0 }, totals, 300, 0)).toBeNull();
    expect(toggleLoyalty({ bill_discount: 0 }, { gross: 0.5, itemDiscount: 0 }, 300, 1)).toBeNull();
  });

  it.each([
    [undefined, 1],
    [null, 1],
    ['0.5', 0.5],
    [2, 2],
    ['abc', 0],
  ])('point value %j reads %d', (setting, value) => expect(loyaltyPointValue(setting)).toBe(value));
});

describe('lines from a kit, a repeated bill or an order', () => {
  it('appends each stocked item at its quantity and names the rest', () => {
    const answer = {
      lines: [
        { item_id: '7', quantity: '2' },
        { item_id: 8, quantity: 1 },
        { item_id: 9, quantity: 1 },
      ],
      lookup: [hit(7, 'Crocin'), hit(8, 'Dolo', [])],
    };
    const { lines, missing } = linesFromBillLines(answer, { discount_percent: 10 });
    expect(lines.map((l) => [l.item_id, l.quantity, l.discount_percent])).toEqual([[7, 2, 10]]);
    expect(noStockToast(missing)).toBe('No stock: Dolo, #9');
    expect(noStockToast([])).toBeNull();
  });
});
