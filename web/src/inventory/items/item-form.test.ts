import { describe, expect, it } from 'vitest';
import { ITEM_FIELDS, applyTaxChoice, gstOptions, itemFieldsFor, itemFormValues, itemRequestBody } from './item-form';
import { itemRowClass } from './item-rows';

const STORED = {
  id: 5,
  name: 'Odd Rate Drops',
  gst_rate: 0.25,
  mrp: 40,
  brand: 'Zen',
  is_active: true,
  manufacturer_id: 3,
  manufacturer: { id: 3, name: 'Sunrise Pharma' },
};

describe('item form values and body', () => {
  it('keeps a stored rate outside the list as one more choice and saves it unchanged', () => {
    const values = itemFormValues(ITEM_FIELDS, STORED);
    expect(values.gst_rate).toBe('0.25');
    const gst = itemFieldsFor(values).find((f) => f.key === 'gst_rate');
    expect(gst?.options?.map((o) => o.label)).toEqual(['0%', '5%', '12%', '18%', '28%', '0.25%']);
    expect(itemRequestBody(ITEM_FIELDS, values).gst_rate).toBe(0.25);
  });

  it.each([
    ['an emptied MRP is left out', { mrp: '' }, (b: Record<string, unknown>) => expect('mrp' in b).toBe(false)],
    ['an emptied brand is null', { brand: '' }, (b: Record<string, unknown>) => expect(b.brand).toBeNull()],
    ['unticked Active is false', { is_active: false }, (b: Record<string, unknown>) => expect(b.is_active).toBe(false)],
    ['an emptied GST rate is 0', { gst_rate: '' }, (b: Record<string, unknown>) => expect(b.gst_rate).toBe(0)],
    ['a typed MRP is a number', { mrp: '12.50' }, (b: Record<string, unknown>) => expect(b.mrp).toBe(12.5)],
  ])('%s', (_name, change, check) => {
    check(itemRequestBody(ITEM_FIELDS, { ...itemFormValues(ITEM_FIELDS, STORED), ...change }));
  });

  it('sends an untouched new item exactly as the defaults say', () => {
    expect(itemRequestBody(ITEM_FIELDS, itemFormValues(ITEM_FIELDS))).toEqual({
      name: null,
      code: null,
      sku: null,
      barcode: null,
      brand: null,
      manufacturer_id: null,
      category_id: null,
      dosage_form: null,
      pack_size: null,
      unit: 'NOS',
      conversion_factor: 1,
      generic_id: null,
      composition: null,
      strength: null,
      max_discount_percent: 100,
      tax_id: null,
      gst_rate: 5,
      hsn_code: null,
      tax_inclusive: true,
      expiry_alert_days: 90,
      rack: null,
      shelf: null,
      box: null,
      schedule: null,
      is_narcotic: false,
      prescription_required: false,
      batch_tracking: true,
      expiry_tracking: true,
      is_active: true,
    });
  });

  it('takes the GST rate from a chosen tax of the loaded list', () => {
    const taxes = [
      { id: 1, name: 'GST 12%', rate: '12.00' },
      { id: 2, name: 'GST 3%', rate: 3 },
    ];
    const start = itemFormValues(ITEM_FIELDS);
    expect(applyTaxChoice(start, 1, taxes).gst_rate).toBe('12');
    const three = applyTaxChoice(start, 2, taxes);
    expect(three.gst_rate).toBe('3');
    expect(gstOptions(three.gst_rate).at(-1)).toEqual({ value: '3', label: '3%' });
    // Clearing the tax, or a tax the list does not hold, keeps the rate.
    expect(applyTaxChoice(three, null, taxes)).toMatchObject({ tax_id: null, gst_rate: '3' });
    expect(applyTaxChoice(three, 99, taxes)).toMatchObject({ tax_id: 99, gst_rate: '3' });
    expect(gstOptions('12')).toHaveLength(5);
  });

  it.each([
    [{ source: 'catalog', catalog_id: 9, stock: 0 }, 'row-catalog'],
    [{ id: 1, is_active: false, stock: 0 }, 'row-muted'],
    [{ id: 1, is_active: true, stock: 0 }, 'row-warning'],
    [{ id: 1, is_active: true, stock: -2 }, 'row-warning'],
    [{ id: 1, is_active: true, stock: 3 }, undefined],
  ])('row %j is %s', (row, cls) => {
    expect(itemRowClass(row)).toBe(cls);
  });
});
