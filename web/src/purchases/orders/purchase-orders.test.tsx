import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import type { PurchaseOrder, ReorderSuggestion } from '../../core/records';
import { today, useShortcut } from '../../kit';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { NewOrderDialog } from './NewOrderDialog';
import { OrderDetail } from './OrderDetail';
import PurchaseOrdersScreen, { NO_RIGHT_TEXT, rowsOfSupplier } from './PurchaseOrdersScreen';
import { addLine, addSuggestions, checkOrder, emptyHeader, estimatedTotal, picksFor, transitionsFrom } from './po';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const para = { item_id: 5, name: 'Paracip 500 Tablet', pack_size: '10 Tab' };
const suggestion = (over: Partial<ReorderSuggestion> = {}): ReorderSuggestion => ({
  item_id: 5,
  name: 'Paracip 500 Tablet',
  pack_size: '10 Tab',
  stock: 4,
  min_stock: 5,
  reorder_level: 10,
  max_stock: 40,
  avg_daily_sales: 1.5,
  suggested_qty: 36,
  last_rate: 22,
  last_supplier_name: 'Pune Pharma Distributors',
  ...over,
});

describe('order lines', () => {
  it('one item twice, by search or by suggestion, is one line of the summed quantity', () => {
    const twice = addLine(addLine([], para, 1), para, 1);
    expect(twice).toHaveLength(1);
    expect(twice[0].quantity).toBe('2');
    const fromSuggestion = addSuggestions(addLine([], para, 1), [suggestion()], { ticked: { '5': true }, qty: { '5': '1' } });
    expect(fromSuggestion).toHaveLength(1);
    expect(fromSuggestion[0]).toMatchObject({ quantity: '2', rate: '22' });
  });

  it('adds ticked suggestions with a quantity, a rate of 0 as empty', () => {
    const rows = [suggestion(), suggestion({ item_id: 6, name: 'B', last_rate: 0 }), suggestion({ item_id: 7, name: 'C' }), suggestion({ item_id: 8, name: 'D' })];
    const picks = { ticked: { '5': true, '6': true, '7': false, '8': true }, qty: { '5': '3', '6': '4', '7': '9', '8': '0' } };
    expect(addSuggestions([], rows, picks).map((l) => [l.item_id, l.quantity, l.rate, l.free_qty])).toEqual([
      [5, '3', '22', ''],
      [6, '4', '', ''],
    ]);
    expect(picksFor(rows).ticked).toEqual({ '5': true, '6': true, '7': true, '8': true });
  });

  it('totals quantity × rate: 10 × 12.50 + 5 × 0 = 125.00', () => {
    expect(estimatedTotal([{ quantity: '10', rate: '12.50' }, { quantity: '5', rate: '' }])).toBe(125);
  });

  it('checks supplier, lines and quantities in that order', () => {
    const line = addLine([], para, 1);
    expect(checkOrder(null, [])).toBe('Select a supplier.');
    expect(checkOrder(3, [])).toBe('Add at least one item.');
    expect(checkOrder(3, [{ ...line[0], quantity: '0' }])).toBe('Every line needs a quantity greater than 0.');
    expect(checkOrder(3, line)).toBeNull();
  });

  it.each([
    ['draft', ['Mark sent', 'Cancel PO']],
    ['sent', ['Mark partially received', 'Mark received', 'Cancel PO']],
    ['partial', ['Mark received', 'Cancel PO']],
    ['received', []],
    ['cancelled', []],
  ])('from %s the detail offers %j', (status, labels) => {
    expect(transitionsFrom(status).map((t) => t.label)).toEqual(labels);
  });

  it('keeps only the chosen supplier rows even when the server ignored the filter', () => {
    const rows = [{ id: 1, supplier_id: 3 }, { id: 2, supplier_id: 4 }] as PurchaseOrder[];
    expect(rowsOfSupplier(rows, 3).map((o) => o.id)).toEqual([1]);
    expect(rowsOfSupplier(rows, null)).toHaveLength(2);
  });
});

describe('the new order dates', () => {
  const tz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Asia/Kolkata';
  });
  afterAll(() => {
    process.env.TZ = tz;
    vi.useRealTimers();
  });
  it('expects the goods three local days after today, also at 23:30', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2027-01-30T23:30:00+05:30'));
    expect(emptyHeader(today())).toMatchObject({ po_date: '2027-01-30', expected_date: '2027-02-02' });
    vi.useRealTimers();
  });
});

const order = (over: Partial<PurchaseOrder> = {}): PurchaseOrder => ({
  id: 9,
  po_no: 'PO-2027-000009',
  po_date: '2027-01-10',
  expected_date: null,
  status: 'partial',
  supplier_id: 3,
  supplier: { name: 'Pune Pharma Distributors' },
  total: 125,
  items: [
    { id: 1, item_id: 5, item: { name: 'Paracip 500 Tablet' }, quantity: 10, free_qty: 0, received_qty: 10, rate: 12.5 },
    { id: 2, item_id: 6, item: { name: 'Amoxil' }, quantity: 5, free_qty: 1, received_qty: 2, rate: 0 },
  ],
  ...over,
});

function renderIn(node: React.ReactNode, routes: Record<string, Route>, permissions = ['purchase_orders.manage', 'purchase.create']) {
  const server = fakeServer(routes);
  render(<InTab permissions={permissions}>{node}</InTab>);
  return server;
}

describe('order detail', () => {
  it.each([
    ['partial', ['Mark received', 'Cancel PO', 'Receive → Purchase Entry']],
    ['received', []],
  ])('a %s order offers %j', async (status, labels) => {
    renderIn(<OrderDetail id={9} onClose={() => undefined} />, { 'GET /purchase-orders/9': { data: { data: order({ status }) } } });
    const print = await screen.findByRole('button', { name: /Print/ });
    const footer = print.parentElement as HTMLElement;
    const names = within(footer)
      .getAllByRole('button')
      .map((b) => b.textContent?.trim())
      .filter((t) => !t?.startsWith('Print'));
    expect(names).toEqual(labels);
    expect(screen.getByText('Paracip 500 Tablet').closest('tr')).toHaveClass('row-valid');
    expect(screen.getByText('Amoxil').closest('tr')).not.toHaveClass('row-valid');
  });

  it('offers no hand-off without the right to enter purchases', async () => {
    renderIn(<OrderDetail id={9} onClose={() => undefined} />, { 'GET /purchase-orders/9': { data: { data: order() } } }, ['purchase_orders.manage']);
    await screen.findByRole('button', { name: 'Mark received' });
    expect(screen.queryByRole('button', { name: 'Receive → Purchase Entry' })).toBeNull();
  });
});

describe('new order dialog', () => {
  it('ticks every row of each suggestion answer and resets its quantities', async () => {
    const user = userEvent.setup();
    renderIn(<NewOrderDialog onClose={() => undefined} onCreated={() => undefined} />, {
      'GET /purchase-orders/suggestions': () => ({ data: { data: [suggestion()] } }),
      'GET /suppliers': { data: { data: [{ id: 3, name: 'Pune Pharma Distributors' }] } },
    });
    await user.click(screen.getByRole('button', { name: 'Auto-suggest' }));
    const qty = await screen.findByLabelText('Order qty of Paracip 500 Tablet');
    expect(qty).toHaveValue('36');
    await user.click(screen.getByLabelText('Select Paracip 500 Tablet'));
    await user.clear(qty);
    await user.type(qty, '7');
    expect(screen.getByRole('button', { name: 'Add 0 selected' })).toBeDisabled();
    // A supplier asks again: the answer ticks and resets.
    await user.type(screen.getByLabelText('Supplier'), 'Pune');
    await user.click(await screen.findByRole('option', { name: /Pune Pharma/ }));
    await screen.findByText('Suggested items (last purchased from this supplier)');
    await waitFor(() => expect(screen.getByLabelText('Order qty of Paracip 500 Tablet')).toHaveValue('36'));
    expect(screen.getByLabelText('Select Paracip 500 Tablet')).toBeChecked();
    await user.click(screen.getByRole('button', { name: 'Add 1 selected' }));
    expect(await screen.findByText('1 suggested item(s) added')).toBeInTheDocument();
    expect(screen.getByLabelText('Rate of line 1')).toHaveValue('22');
  });

  it('marks the quantity cell of a refused line and keeps the dialog', async () => {
    const user = userEvent.setup();
    const server = renderIn(<NewOrderDialog onClose={() => undefined} onCreated={() => undefined} />, {
      'GET /purchase-orders/suggestions': { data: { data: [suggestion({ last_rate: 0 })] } },
      'GET /suppliers': { data: { data: [{ id: 3, name: 'Pune Pharma Distributors' }] } },
      'POST /purchase-orders': {
        status: 422,
        data: { message: 'Quantity must be greater than 0.', errors: { 'items.0.quantity': ['Quantity must be greater than 0.'] } },
      },
    });
    await user.click(screen.getByRole('button', { name: /Save PO/ }));
    expect(screen.getByRole('alert')).toHaveTextContent('Select a supplier.');
    await user.type(screen.getByLabelText('Supplier'), 'Pune');
    await user.click(await screen.findByRole('option', { name: /Pune Pharma/ }));
    await user.click(screen.getByRole('button', { name: 'Auto-suggest' }));
    await user.click(await screen.findByRole('button', { name: 'Add 1 selected' }));
    expect(screen.getByLabelText('Rate of line 1')).toHaveValue('');
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 's', ctrlKey: true });
    await waitFor(() => expect(server.callsTo('POST /purchase-orders')).toHaveLength(1));
    expect(server.callsTo('POST /purchase-orders')[0].body).toMatchObject({ supplier_id: 3, items: [{ item_id: 5, quantity: 36, free_qty: 0, rate: 0 }] });
    await waitFor(() => expect(screen.getByLabelText('Qty of line 1')).toHaveAttribute('aria-invalid', 'true'));
    expect(screen.getByLabelText('Qty of line 1')).toHaveClass('input-invalid');
  });
});

describe('purchase orders screen', () => {
  it('without the right shows only the refusal and lets Ctrl+N pass on', async () => {
    const passed = vi.fn(() => undefined);
    function Outer() {
      useShortcut('new', passed);
      return null;
    }
    const server = renderIn(
      <>
        <Outer />
        <PurchaseOrdersScreen />
      </>,
      {},
      ['purchase.view'],
    );
    expect(await screen.findByText(NO_RIGHT_TEXT)).toBeInTheDocument();
    fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true });
    await waitFor(() => expect(passed).toHaveBeenCalled());
    expect(screen.queryByText('New purchase order')).toBeNull();
    expect(server.calls).toHaveLength(0);
  });

  it('opens the new order with Ctrl+N', async () => {
    renderIn(<PurchaseOrdersScreen />, { 'GET /purchase-orders': { data: { data: [order()], total: 1, last_page: 1 } } });
    await screen.findByText('PO-2027-000009');
    fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true });
    expect(await screen.findByText('New purchase order')).toBeInTheDocument();
  });
});
