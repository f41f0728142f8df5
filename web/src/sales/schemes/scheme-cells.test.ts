import { describe, expect, it } from 'vitest';
import { schemeOffer, schemeOn, schemeOnCsv, schemeValid, type SchemeRow } from './scheme-cells';

describe('scheme list cells', () => {
  it.each<[string, SchemeRow, string, string]>([
    ['a bill scheme', { type: 'bill', min_bill_value: '1000.00', item: { name: 'x' } }, 'Bill from ₹ 1000', 'Bill from 1000'],
    ['an item scheme', { type: 'item', item: { name: 'Cetrizap' }, manufacturer: { name: 'Apex' } }, 'Cetrizap', 'Cetrizap'],
    ['a company scheme', { type: 'item', item: null, manufacturer: { name: 'Apex' } }, 'All of Apex', 'Apex'],
    ['neither', { type: 'item' }, '-', ''],
  ])('"On" of %s', (_case, row, shown, csv) => {
    expect([schemeOn(row), schemeOnCsv(row)]).toEqual([shown, csv]);
  });

  it.each<[SchemeRow, string]>([
    [{ buy_qty: '10.00', free_qty: 1, discount_percent: '5.50' }, '10 + 1 free · 5.5% off'],
    [{ buy_qty: 10, free_qty: 0, discount_percent: 12 }, '12% off'],
    [{ buy_qty: 2, free_qty: 1, discount_percent: null }, '2 + 1 free'],
    [{}, ''],
  ])('"Offer" of %j is "%s"', (row, text) => {
    expect(schemeOffer(row)).toBe(text);
  });

  it.each<[SchemeRow, string]>([
    [{ from_date: '2027-01-05', to_date: '2027-02-28' }, '05/01/2027 – 28/02/2027'],
    [{ from_date: null, to_date: '2027-02-28' }, 'any day – 28/02/2027'],
    [{ from_date: '2027-01-05' }, '05/01/2027 – no end'],
  ])('"Valid" of %j is "%s"', (row, text) => {
    expect(schemeValid(row)).toBe(text);
  });
});
