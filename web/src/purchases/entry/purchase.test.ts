import { describe, expect, it } from 'vitest';
import { calcPurchaseTotals } from '../../core/sales/totals';
import type { PurchaseOrder } from '../../core/records/purchases';
import {
  buildPurchaseInput,
  checkHeader,
  checkPurchaseLine,
  duplicateRow,
  emptyHeader,
  fetchOpenPurchaseOrders,
  generalChecks,
  readPurchaseOrder,
  rowFromItem,
  rowFromSearchHit,
  rowsFromOrder,
  splitPurchaseErrors,
  withOrder,
  type Getter,
  type PurchaseEntryHeader,
  type PurchaseEntryRow,
} from './purchase';

const TODAY = '2026-01-10';

function row(cells: Partial<PurchaseEntryRow> = {}): PurchaseEntryRow {
  return {
    key: 'k1',
    item_id: 1,
    item_name: 'Paracip 500',
    pack_size: '10',
    batch_no: 'B1',
    expiry: '12/28',
    quantity: '10',
    free_qty: '',
    purchase_rate: '10',
    discount_percent: '',
    gst_rate: '12',
    mrp: '',
    sale_rate: '',
    ...cells,
  };
}

describe('checkPurchaseLine', () => {
  it.each([
    ['0326', '2026-03-31'],
    ['3/26', '2026-03-31'],
    ['03-2026', '2026-03-31'],
    ['03/2026', '2026-03-31'],
    ['3.26', '2026-03-31'],
    ['2026-03-31', '2026-03-31'],
    ['', null],
  ])('expiry %j is understood as %s', (expiry, iso) => {
    const check = checkPurchaseLine(row({ expiry }), TODAY);
    expect(check.expiryISO).toBe(iso);
    expect(check.errors.expiry).toBeUndefined();
  });

  it.each(['13/26', '0/26', 'abc', '3/2'])('expiry %j is refused', (expiry) => {
    const check = checkPurchaseLine(row({ expiry }), TODAY);
    expect(check).toMatchObject({ expiryISO: null, expiryInvalid: true, errors: { expiry: 'Invalid expiry (MM/YY)' } });
  });

  it.each([
    { quantity: '10', free_qty: '', error: undefined, freeError: undefined },
    { quantity: '0', free_qty: '10', error: undefined, freeError: undefined },
    { quantity: '', free_qty: '', error: 'Enter quantity', freeError: undefined },
    { quantity: '0', free_qty: '0', error: 'Enter quantity', freeError: undefined },
    { quantity: '-2', free_qty: '5', error: 'Negative quantity', freeError: undefined },
    { quantity: '-5', free_qty: '', error: 'Negative quantity', freeError: undefined },
    { quantity: '3', free_qty: '-1', error: undefined, freeError: 'Negative free qty' },
    { quantity: '1', free_qty: '-1', error: 'Enter quantity', freeError: 'Negative free qty' },
    { quantity: 'abc', free_qty: '', error: 'Enter quantity', freeError: undefined },
  ])('quantity $quantity, free $free_qty', ({ quantity, free_qty, error, freeError }) => {
    const { errors } = checkPurchaseLine(row({ quantity, free_qty }), TODAY);
    expect(errors.quantity).toBe(error);
    expect(errors.free_qty).toBe(freeError);
  });

  it('checks batch, rate, discount and GST with the page texts', () => {
    const { errors } = checkPurchaseLine(
      row({ batch_no: '  ', purchase_rate: '-1', discount_percent: '101', gst_rate: '-5' }),
      TODAY,
    );
    expect(errors).toEqual({ batch_no: 'Batch no required', purchase_rate: 'Negative rate', discount_percent: '0–100', gst_rate: '0–100' });
    expect(checkPurchaseLine(row({ purchase_rate: '0', discount_percent: '100', gst_rate: '0' }), TODAY).errors).toEqual({});
  });

  it.each([
    { cells: { purchase_rate: '100', discount_percent: '10', gst_rate: '12', mrp: '100' }, warnings: ['MRP 100.00 is below purchase rate incl. GST 100.80'] },
    { cells: { purchase_rate: '100', discount_percent: '10', gst_rate: '12', mrp: '100.80' }, warnings: [] },
    { cells: { purchase_rate: '100', gst_rate: '12', mrp: '0' }, warnings: [] },
    { cells: { mrp: '150', sale_rate: '150' }, warnings: [] },
    { cells: { mrp: '150', sale_rate: '150.01' }, warnings: ['Sale rate 150.01 exceeds MRP 150.00'] },
    {
      cells: { purchase_rate: '200', gst_rate: '0', mrp: '150', sale_rate: '160', expiry: '02/26' },
      warnings: ['MRP 150.00 is below purchase rate incl. GST 200.00', 'Sale rate 160.00 exceeds MRP 150.00', 'Expires in 49 days'],
    },
  ])('warnings of $cells', ({ cells, warnings }) => {
    expect(checkPurchaseLine(row(cells), TODAY).warnings).toEqual(warnings);
  });

  it.each([
    { today: '2026-01-01', expiry: '03/26', days: 89, near: true, expired: false },
    { today: '2025-12-31', expiry: '03/26', days: 90, near: false, expired: false },
    { today: '2026-03-31', expiry: '03/26', days: 0, near: true, expired: false },
    { today: '2026-04-01', expiry: '03/26', days: -1, near: false, expired: true },
  ])('expiry $expiry on $today: $days days left', ({ today, expiry, days, near, expired }) => {
    const check = checkPurchaseLine(row({ expiry }), today);
    expect(check).toMatchObject({ daysLeft: days, nearExpiry: near, expired });
    expect(check.errors.expiry).toBe(expired ? 'Batch already expired' : undefined);
    expect(check.warnings.includes(`Expires in ${days} days`)).toBe(near);
  });

  it('carries the line arithmetic', () => {
    const check = checkPurchaseLine(row({ purchase_rate: '100', quantity: '10', free_qty: '2', discount_percent: '10', gst_rate: '12' }), TODAY);
    expect(check.totals).toMatchObject({ gross: 1000, discount: 100, taxable: 900, tax: 108, amount: 1008, effectiveRate: 75 });
  });
});

// The bill totals are held to the server's by the shared cases (core/sales/totals.test.ts).

function header(patch: Partial<PurchaseEntryHeader> = {}): PurchaseEntryHeader {
  return { ...emptyHeader(TODAY), supplier_id: 4, supplier_name: 'Asha Distributors', invoice_no: ' INV-9 ', ...patch };
}

describe('save checks and the request', () => {
  it('checks the header', () => {
    expect(checkHeader(header(), TODAY)).toEqual({});
    expect(checkHeader({ ...emptyHeader(TODAY), invoice_date: '2026-01-11' }, TODAY)).toEqual({
      supplier_id: 'Select a supplier',
      invoice_no: 'Invoice no is required',
      invoice_date: 'Invoice date cannot be in the future',
    });
    expect(checkHeader(header({ invoice_date: '' }), TODAY)).toEqual({ invoice_date: 'Invoice date is required' });
  });

  it.each([
    { rows: [], patch: {}, errors: ['Add at least one item line.'] },
    { rows: [row(), row({ key: 'k2', batch_no: '', quantity: '' })], patch: {}, errors: ['Line 2: Batch no required'] },
    { rows: [row()], patch: { other_charges: '-50' }, errors: ['Other charges cannot be negative.'] },
    // The net of one line of 10 × 10 at 12 % is 112.
    { rows: [row()], patch: { payment_mode: 'cash' as const, paid_amount: '113' }, errors: ['Paid amount exceeds net amount.'] },
    { rows: [row()], patch: { payment_mode: 'cash' as const, paid_amount: '112' }, errors: [] },
    { rows: [row()], patch: { payment_mode: 'credit' as const, paid_amount: '5000' }, errors: [] },
  ])('general checks %#', ({ rows, patch, errors }) => {
    const checks = rows.map((r) => checkPurchaseLine(r, TODAY));
    expect(generalChecks(header(patch), checks, calcPurchaseTotals(rows, patch.other_charges))).toEqual(errors);
  });

  it('builds the request: credit sends 0 and null, blanks become null, the expiry its last day', () => {
    const rows = [row({ batch_no: ' b-77x ', expiry: '0326', free_qty: '2', mrp: '150', sale_rate: '140' }), row({ key: 'k2', expiry: '' })];
    const checks = rows.map((r) => checkPurchaseLine(r, TODAY));
    const input = buildPurchaseInput(header({ paid_amount: '500', received_date: '', notes: '  ' }), rows, checks);
    expect(input).toMatchObject({
      supplier_id: 4,
      invoice_no: 'INV-9',
      invoice_date: TODAY,
      received_date: null,
      purchase_order_id: null,
      other_charges: 0,
      paid_amount: 0,
      payment_mode: null,
      notes: null,
    });
    expect(input.items).toEqual([
      { item_id: 1, batch_no: 'b-77x', expiry_date: '2026-03-31', mfg_date: null, quantity: 10, free_qty: 2, purchase_rate: 10, mrp: 150, sale_rate: 140, discount_percent: 0, gst_rate: 12 },
      { item_id: 1, batch_no: 'B1', expiry_date: null, mfg_date: null, quantity: 10, free_qty: 0, purchase_rate: 10, mrp: 0, sale_rate: 0, discount_percent: 0, gst_rate: 12 },
    ]);
    const paid = buildPurchaseInput(header({ payment_mode: 'upi', paid_amount: '100', other_charges: '12.5', notes: ' ok ' }), rows, checks);
    expect(paid).toMatchObject({ paid_amount: 100, payment_mode: 'upi', other_charges: 12.5, notes: 'ok' });
  });
});

describe('splitPurchaseErrors', () => {
  const rows = [1, 2, 3, 4, 5, 6, 7].map((n) => row({ key: `k${n}`, item_name: `Item ${n}` }));

  it('puts cell keys on cells, other line keys and unknown keys in the alert, header keys under fields', () => {
    const split = splitPurchaseErrors(
      {
        'items.2.expiry_date': ['Expiry is in the past.', 'second'],
        'items.2.item_id': ['Item not found.'],
        'items.0.mfg_date': ['Bad date.'],
        invoice_no: ['Invoice X of Y is already entered as PUR-2026-000001.'],
        paid_amount: ['Too much.'],
        other_charges: ['Other charges cannot be negative.'],
      },
      rows,
    );
    expect(split.header).toEqual({ invoice_no: 'Invoice X of Y is already entered as PUR-2026-000001.', paid_amount: 'Too much.' });
    expect(split.cells).toEqual(
      new Map([
        ['k3', { expiry: 'Expiry is in the past.' }],
        ['k1', { expiry: 'Bad date.' }],
      ]),
    );
    expect(split.general).toEqual([
      'Line 3: Item not found.',
      'Other charges cannot be negative.',
      'Line 3 (Item 3): Expiry is in the past.',
      'Line 1 (Item 1): Bad date.',
    ]);
  });

  it('lists only the first five marked cells and keeps every line', () => {
    const errors = Object.fromEntries(rows.map((_r, i) => [`items.${i}.quantity`, [`Bad ${i + 1}`]]));
    const split = splitPurchaseErrors(errors, rows);
    expect(split.cells.size).toBe(7);
    expect(split.general).toEqual([1, 2, 3, 4, 5].map((n) => `Line ${n} (Item ${n}): Bad ${n}`));
    expect(rows).toHaveLength(7);
  });

  it('names a line beyond the grid in the alert', () => {
    expect(splitPurchaseErrors({ 'items.9.batch_no': ['Required.'] }, rows).general).toEqual(['Line 10: Required.']);
  });
});

describe('lines from items and orders', () => {
  const item = { id: 7, name: 'Amoxa 250', pack_size: '10', gst_rate: '12', mrp: '150.00', sale_rate: '0', purchase_rate: '90' };

  it('makes lines from a search hit (no rate, no quantity) and from an item read (with its rate)', () => {
    expect(rowFromSearchHit({ ...item, gst_rate: 0 }, 'a')).toMatchObject({
      key: 'a', item_id: 7, item_name: 'Amoxa 250', pack_size: '10', gst_rate: '0', mrp: '150', sale_rate: '', purchase_rate: '', quantity: '', batch_no: '',
    });
    expect(rowFromItem(item, 'b')).toMatchObject({ gst_rate: '12', mrp: '150', purchase_rate: '90', quantity: '' });
    expect(duplicateRow(row({ free_qty: '2', mrp: '5' }), 'c')).toMatchObject({ key: 'c', batch_no: '', expiry: '', quantity: '', free_qty: '', mrp: '5', purchase_rate: '10' });
  });

  const order: PurchaseOrder = {
    id: 31,
    po_no: 'PO-2026-0003',
    status: 'partial',
    supplier_id: 4,
    supplier: { name: 'Asha Distributors' },
    items: [
      { item_id: 7, item: { name: 'Amoxa 250', pack_size: '10' }, quantity: 20, received_qty: 20, free_qty: 0, rate: 0 },
      { item_id: 8, item: { name: 'Cetrizap', pack_size: null }, quantity: '30', received_qty: '12', free_qty: '3', rate: '55.5' },
      { item_id: 9, quantity: 5, received_qty: 0, rate: 12 },
    ],
  };

  it('fills the quantity still to come, the ordered one when all came, the item rate for rate 0, "Item #" for a failed read', async () => {
    const get: Getter = async (path) => {
      if (path === '/purchase-orders/31') return { data: order };
      if (path === '/items/7') return { data: item };
      if (path === '/items/8') return { data: { ...item, id: 8, gst_rate: 5, mrp: 80, sale_rate: 75 } };
      throw new Error('404');
    };
    let n = 0;
    const { order: read, items } = await readPurchaseOrder(get, 31);
    const rows = rowsFromOrder(read, items, () => `o${++n}`);
    expect(rows.map((r) => [r.key, r.item_name, r.pack_size, r.quantity, r.free_qty, r.purchase_rate, r.gst_rate, r.mrp, r.sale_rate])).toEqual([
      ['o1', 'Amoxa 250', '10', '20', '', '90', '12', '150', ''],
      ['o2', 'Cetrizap', '10', '18', '3', '55.5', '5', '80', '75'],
      ['o3', 'Item #9', null, '5', '', '12', '0', '', ''],
    ]);
  });

  it('replaces or appends the lines; the order names the supplier only while none is chosen', () => {
    const loaded = [row({ key: 'o1' })];
    const mine = header({ supplier_id: 2, supplier_name: 'Mine' });
    const kept = withOrder(mine, [row()], order, loaded, false);
    expect(kept.header).toMatchObject({ supplier_id: 2, supplier_name: 'Mine', purchase_order_id: 31, po_label: 'PO-2026-0003' });
    expect(kept.rows.map((r) => r.key)).toEqual(['k1', 'o1']);
    const taken = withOrder(emptyHeader(TODAY), [row()], order, loaded, true);
    expect(taken.header).toMatchObject({ supplier_id: 4, supplier_name: 'Asha Distributors' });
    expect(taken.rows.map((r) => r.key)).toEqual(['o1']);
  });

  it('offers the open orders of the chosen supplier whose number holds the text', async () => {
    const rows = [
      { id: 1, po_no: 'PO-1', po_date: '2026-01-05', status: 'draft', supplier_id: 4, supplier: { name: 'Asha' } },
      { id: 2, po_no: 'PO-2', status: 'received', supplier_id: 4 },
      { id: 3, po_no: 'po-3', po_date: '2026-01-06', status: 'partial', supplier_id: 5, supplier: { name: 'Bharat' } },
      { id: 4, po_no: 'PO-4', status: 'cancelled', supplier_id: 5 },
      { id: 5, po_no: 'PO-5', po_date: '2026-01-07', status: 'sent', supplier_id: 4, supplier: { name: 'Asha' } },
    ];
    const seen: unknown[] = [];
    const get: Getter = async (path, params) => {
      seen.push([path, params]);
      return { data: rows };
    };
    expect((await fetchOpenPurchaseOrders(get, 4, '')).map((o) => [o.label, o.sub])).toEqual([
      ['PO-1', '05/01/2026 · Asha · draft'],
      ['PO-5', '07/01/2026 · Asha · sent'],
    ]);
    expect((await fetchOpenPurchaseOrders(get, null, 'PO-3')).map((o) => o.id)).toEqual([3]);
    expect(seen[0]).toEqual(['/purchase-orders', { per_page: 100 }]);
  });
});
