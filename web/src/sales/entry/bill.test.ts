import { describe, expect, it } from 'vitest';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import { calcSaleTotals } from '../../core/sales/totals';
import type { PrintCart } from '../../print/print-doc';
import {
  billReducer,
  billTabTitle,
  cellNumber,
  dateEditable,
  decidePick,
  documentTypeParam,
  initialBill,
  isBlocking,
  lineFromPick,
  lineIssues,
  pickChange,
  prescriptionNeeded,
  type BillDraft,
  type BillDraftLine,
} from './bill';

function batch(id: number, quantity: number, extra: Partial<LookupBatch> = {}): LookupBatch {
  return { id, batch_no: `B${id}`, expiry_date: '2027-06-30', quantity, mrp: 56, sale_rate: 56, cost: 40, ...extra };
}

function item(batches: LookupBatch[], extra: Partial<ItemLookupHit> = {}): ItemLookupHit {
  return {
    id: 7,
    name: 'Amoxil 500',
    composition: null,
    generic_name: 'Amoxicillin',
    manufacturer_id: '3' as unknown as number,
    manufacturer_name: 'Acme',
    gst_rate: 12,
    mrp: 56,
    sale_rate: 56,
    stock: batches.reduce((s, b) => s + Number(b.quantity), 0),
    batches,
    ...extra,
  };
}

function line(extra: Partial<BillDraftLine>): BillDraftLine {
  return { ...lineFromPick(item([batch(1, 4)]), batch(1, 4)), ...extra };
}

function bill(lines: BillDraftLine[], extra: Partial<BillDraft> = {}): BillDraft {
  return { ...initialBill('2026-12-17'), lines, ...extra };
}

// A change in the type of either side breaks the build here: the bill prints as a cart.
const printable: PrintCart = initialBill();
void printable;

describe('lines made from a pick', () => {
  it('reads the item and batch as the grid needs them', () => {
    const l = lineFromPick(item([batch(1, 4, { sale_rate: 0, cost: null })]), batch(1, '4' as never, { sale_rate: 0, cost: null }), {
      discount_percent: 10,
    });
    expect(l).toMatchObject({
      composition: 'Amoxicillin',
      manufacturer_id: 3,
      stock: 4,
      rate: 56, // no sale rate: the MRP
      quantity: 1,
      discount_percent: 10,
      gst_rate: 12,
      cost: null,
    });
    expect(l.key).toMatch(/^l[0-9a-z]+$/);
    expect(lineFromPick(item([batch(1, 4)]), batch(1, 4), { gstOff: true }).gst_rate).toBe(0);
  });
});

describe('picking', () => {
  it.each([
    ['no batches', item([]), false, 'refuse', 'Amoxil 500: no stock available (stock 0).'],
    ['no batches on flagship', item([]), true, 'refuse', 'Amoxil 500: no batch found for this item.'],
    ['one batch', item([batch(1, 4)]), false, 'batch', 1],
    ['matched batch among several', item([batch(1, 4), batch(2, 5)], { matched_batch_id: 2 }), false, 'batch', 2],
    ['matched id not among batches', item([batch(1, 4), batch(2, 5)], { matched_batch_id: 9 }), false, 'choose', 2],
    ['several batches', item([batch(1, 4), batch(2, 5)]), false, 'choose', 2],
  ])('%s', (_, hit, flagship, kind, detail) => {
    const d = decidePick(hit, flagship);
    expect(d.kind).toBe(kind);
    if (d.kind === 'refuse') expect(d.message).toBe(detail);
    if (d.kind === 'batch') expect(d.batch.id).toBe(detail);
    if (d.kind === 'choose') expect(d.batches).toHaveLength(detail as number);
  });

  it('the same batch twice raises the quantity; another batch makes a second line', () => {
    const hit = item([batch(1, 4), batch(2, 5)]);
    let b = bill([], { customer_discount: 10 });
    for (const id of [1, 1, 2]) b = billReducer(b, pickChange(b, hit, hit.batches.find((x) => x.id === id)!).change);
    expect(b.lines.map((l) => [l.batch_id, l.quantity, l.discount_percent])).toEqual([
      [1, 2, 10],
      [2, 1, 10],
    ]);
  });

  it('a replacement keeps the key, quantity and discount of the replaced line', () => {
    const old = line({ key: 'old', quantity: 3, discount_percent: 5 });
    const b = bill([old], { customer_discount: 10 });
    const sub = item([batch(9, 10)], { id: 8, name: 'Mox 500' });
    const { change, key } = pickChange(b, sub, sub.batches[0], { replaceKey: 'old' });
    const next = billReducer(b, change);
    expect(key).toBe('old');
    expect(next.lines).toHaveLength(1);
    expect(next.lines[0]).toMatchObject({ key: 'old', item_id: 8, quantity: 3, discount_percent: 5 });
    // The replaced line is gone meanwhile: quantity 1 and the customer's discount.
    const gone = pickChange(bill([], { customer_discount: 10 }), sub, sub.batches[0], { replaceKey: 'old' });
    expect(billReducer(bill([]), gone.change).lines[0]).toMatchObject({ quantity: 1, discount_percent: 10 });
  });
});

describe('the reducer', () => {
  it('duplicates after the line under a new key, removes and applies a discount to all', () => {
    let b = bill([line({ key: 'a' }), line({ key: 'b', batch_id: 2 })]);
    b = billReducer(b, { type: 'duplicateLine', key: 'a', newKey: 'c' });
    expect(b.lines.map((l) => l.key)).toEqual(['a', 'c', 'b']);
    b = billReducer(b, { type: 'removeLine', key: 'c' });
    b = billReducer(b, { type: 'applyDiscountAll', percent: 10 });
    expect(b.lines.map((l) => [l.key, l.discount_percent])).toEqual([
      ['a', 10],
      ['b', 10],
    ]);
    const same = billReducer(b, { type: 'updateLine', key: 'missing', patch: { quantity: 9 } });
    expect(same).toBe(b);
    expect(billReducer(b, { type: 'reset' }).lines).toEqual([]);
  });
});

describe('line checks', () => {
  const cases: Array<[string, BillDraftLine[], string, Record<string, Partial<Record<string, string>>>, boolean]> = [
    ['5 on stock 4', [line({ key: 'a', quantity: 5 })], 'invoice', { a: { quantity: 'Only 4 in stock (batch B1)' } }, true],
    ['5 on stock 4, flagship', [line({ key: 'a', quantity: 5 })], 'flagship', {}, false],
    ['quantity 0', [line({ key: 'a', quantity: 0 })], 'invoice', { a: { quantity: 'Quantity must be more than 0' } }, true],
    [
      '3 + 3 on one batch of 4',
      [line({ key: 'a', quantity: 3 }), line({ key: 'b', quantity: 3 })],
      'invoice',
      { a: { quantity: 'Only 4 in stock (batch B1)' }, b: { quantity: 'Only 4 in stock (batch B1)' } },
      true,
    ],
    ['4 with 1 free on 4', [line({ key: 'a', quantity: 4, free_qty: 1 })], 'invoice', { a: { quantity: '4 + 1 free > 4 in stock' } }, true],
    ['12 with 1 free on 12', [line({ key: 'a', quantity: 12, free_qty: 1, stock: 12 })], 'invoice', { a: { quantity: '12 + 1 free > 12 in stock' } }, true],
    [
      '2 + 1.5 with 1 free on 4: the batch counted whole',
      [line({ key: 'a', quantity: 2 }), line({ key: 'b', quantity: 1.5, free_qty: 1 })],
      'invoice',
      { a: { quantity: '3.5 + 1 free > 4 in stock' }, b: { quantity: '3.5 + 1 free > 4 in stock' } },
      true,
    ],
    ['3 with 1 free on 4', [line({ key: 'a', quantity: 3, free_qty: 1 })], 'invoice', {}, false],
    ['4 exactly', [line({ key: 'a', quantity: 4 })], 'invoice', {}, false],
    ['rate a hair above MRP', [line({ key: 'a', rate: 56.001 })], 'invoice', {}, false],
    ['rate above MRP', [line({ key: 'a', rate: 56.01 })], 'invoice', { a: { rateWarning: 'Rate is above MRP (56)' } }, false],
    ['rate 0', [line({ key: 'a', rate: 0, mrp: 0 })], 'invoice', { a: { rate: 'Rate must be more than 0' } }, true],
    ['discount 100', [line({ key: 'a', discount_percent: 100 })], 'invoice', {}, false],
    ['discount 100.5', [line({ key: 'a', discount_percent: 100.5 })], 'invoice', { a: { discount: 'Discount must be 0–100%' } }, true],
    ['discount below 0', [line({ key: 'a', discount_percent: -1 })], 'invoice', { a: { discount: 'Discount must be 0–100%' } }, true],
  ];
  it.each(cases)('%s', (_, lines, documentType, expected, blocking) => {
    const issues = lineIssues({ lines, document_type: documentType });
    expect(Object.fromEntries(issues)).toEqual(expected);
    expect(isBlocking(issues)).toBe(blocking);
  });

  it('a duplicated line of a batch of 3 blocks both copies', () => {
    let b = bill([line({ key: 'a', quantity: 2, stock: 3 })]);
    b = billReducer(b, { type: 'duplicateLine', key: 'a' });
    expect([...lineIssues(b).values()].map((i) => i.quantity)).toEqual([
      'Only 3 in stock (batch B1)',
      'Only 3 in stock (batch B1)',
    ]);
  });

  it('needs a prescription for H1, X or prescription-only lines', () => {
    expect(prescriptionNeeded([line({ schedule: 'H' })])).toBe(false);
    expect(prescriptionNeeded([line({ schedule: 'H1' })])).toBe(true);
    expect(prescriptionNeeded([line({ schedule: 'X' })])).toBe(true);
    expect(prescriptionNeeded([line({ prescription_required: true })])).toBe(true);
  });

  it('totals follow calcSaleTotals with the bill discount and redeemed value', () => {
    const lines = [line({ quantity: 3, discount_percent: 10 })];
    const b = bill(lines, { bill_discount: 2, redeem_value: 3 });
    expect(calcSaleTotals(b.lines, 5)).toEqual(calcSaleTotals(lines, 5));
    expect(calcSaleTotals(lines).grandTotal).toBe(151);
  });
});

describe('screen rules', () => {
  it.each([
    ['1.', 1],
    ['', 0],
    ['  ', 0],
    ['2.50', 2.5],
    ['.5', 0.5],
    ['abc', null],
    ['1.2.3', null],
    ['-', null],
  ])('cell text %j reads as %j', (text, value) => expect(cellNumber(text)).toBe(value));

  it('takes only invoice, quotation and proforma from the tab parameter', () => {
    expect(['invoice', 'quotation', 'proforma', 'flagship', 'x', undefined].map(documentTypeParam)).toEqual([
      'invoice',
      'quotation',
      'proforma',
      null,
      null,
      null,
    ]);
  });

  it('titles the tab by the customer while the bill has lines', () => {
    expect(billTabTitle({ lines: [line({})], customer_name: '' }, 'Sales Entry')).toBe('Bill: Walk in');
    expect(billTabTitle({ lines: [line({})], customer_name: 'Ravi' }, 'Sales Entry')).toBe('Bill: Ravi');
    expect(billTabTitle({ lines: [], customer_name: 'Ravi' }, 'Bill: Ravi')).toBe('Sales Entry');
    expect(billTabTitle({ lines: [], customer_name: 'Ravi' }, 'Quotation')).toBe('Quotation');
  });

  it('lets only non-invoices move their date unless flagship bills are on', () => {
    expect(dateEditable('invoice', false)).toBe(false);
    expect(dateEditable('quotation', false)).toBe(true);
    expect(dateEditable('invoice', true)).toBe(true);
  });
});
