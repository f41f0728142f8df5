import { describe, expect, it } from 'vitest';
import {
  balanceMember,
  balanceSide,
  catalogHitAsLookup,
  readNumber,
  relatedName,
  saleCustomerName,
  saleDoctorName,
  saleIsInterstate,
  summaryCount,
} from '.';

describe('record readers', () => {
  it.each([
    ['12.50', 12.5],
    [' 7 ', 7],
    [3, 3],
    [undefined, 0],
    [null, 0],
    ['', 0],
    ['12,50', 0],
    ['abc', 0],
    [Number.NaN, 0],
  ])('reads %j as %d', (value, expected) => {
    expect(readNumber(value)).toBe(expected);
  });

  it.each([
    [{ customer_name: 'Ravi', customer: { name: 'R. Kumar' }, customer_id: 4 }, 'Ravi'],
    [{ customer: { name: 'R. Kumar' }, customer_id: 4 }, 'R. Kumar'],
    [{ customer_name: '  ', customer: null, customer_id: 4 }, '#4'],
    [{}, ''],
  ])('the flat name wins, then the embedded one, then "#" and the id: %j', (sale, name) => {
    expect(saleCustomerName(sale)).toBe(name);
  });

  it('reads doctors by the same rule', () => {
    expect(saleDoctorName({ doctor: { name: 'Dr Mehta' } })).toBe('Dr Mehta');
    expect(relatedName(null, undefined, 0)).toBe('#0');
  });

  it.each([
    [{ is_interstate: false, igst: '12.00' }, true],
    [{ is_interstate: true, igst: 0 }, true],
    [{ is_interstate: false, igst: '0.00' }, false],
    [{}, false],
  ])('interstate: %j', (sale, expected) => {
    expect(saleIsInterstate(sale)).toBe(expected);
  });

  it('shows a catalogue row as a lookup hit sold at MRP without stock', () => {
    expect(
      catalogHitAsLookup({ catalog_id: 42, name: 'Paracip 500', manufacturer: 'Cipla', pack: '10s', gst_rate: 12, mrp: '30.50' }),
    ).toEqual({
      id: -42,
      catalog_id: 42,
      name: 'Paracip 500',
      code: null,
      barcode: null,
      composition: null,
      generic_name: null,
      generic_id: null,
      manufacturer_name: 'Cipla',
      pack_size: '10s',
      strength: null,
      dosage_form: null,
      schedule: null,
      is_narcotic: false,
      prescription_required: false,
      gst_rate: 12,
      mrp: '30.50',
      sale_rate: '30.50',
      rack: null,
      max_discount_percent: 0,
      tax_inclusive: true,
      stock: 0,
      batches: [],
    });
  });

  it('reads party balances and import counts', () => {
    expect(balanceSide('150.5')).toEqual({ amount: 150.5, side: 'Dr' });
    expect(balanceSide(-20)).toEqual({ amount: 20, side: 'Cr' });
    expect(balanceSide(null)).toEqual({ amount: 0, side: '' });
    expect(balanceMember([{ id: 1, name: 'A', outstanding: 5 }])).toBe('outstanding');
    expect(balanceMember([{ id: 1, name: 'A', balance: 5 }])).toBe('balance');
    expect(balanceMember([])).toBe('balance');
    expect(summaryCount({ summary: { create: '3' } }, 'create')).toBe(3);
    expect(summaryCount({ summary: {} }, 'error')).toBe(0);
    expect(summaryCount(null, 'valid')).toBe(0);
  });
});
