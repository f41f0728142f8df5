import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { apiClient } from '../../core/http';
import type { Purchase, PurchaseLine } from '../../core/records';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import PurchaseHistoryScreen from './PurchaseHistoryScreen';
import { PurchaseDetail } from './PurchaseDetail';
import { balanceIsDue, canReturn, checkReturn, lineErrors, purchaseBalance, returnableQty } from './purchase-return';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const line = (id: number, over: Partial<PurchaseLine> = {}): PurchaseLine => ({
  id,
  item_id: 100 + id,
  item: { name: `Item ${id}`, pack_size: '10 Tab' },
  batch_no: `B${id}`,
  expiry_date: '2028-05-31',
  quantity: 10,
  free_qty: 2,
  returned_qty: 3,
  purchase_rate: 20,
  discount_percent: 0,
  gst_rate: 12,
  amount: 224,
  effective_rate: 16.67,
  ...over,
});

const bill = (over: Partial<Purchase> = {}): Purchase => ({
  id: 41,
  entry_no: 'PUR-2027-000041',
  invoice_no: 'INV-9',
  invoice_date: '2027-01-10',
  supplier: { name: 'Pune Pharma Distributors' },
  status: 'final',
  source: 'purchase_entry',
  net_amount: 672,
  paid_amount: 0,
  items: [line(1), line(2), line(3)],
  returns: [],
  ...over,
});

describe('purchase return rules', () => {
  it('returns bought less returned, free goods aside, and never below 0', () => {
    expect(returnableQty(line(1))).toBe(7);
    expect(returnableQty(line(1, { returned_qty: 12 }))).toBe(0);
  });

  it.each([
    ['7.00005', undefined],
    ['7.001', 'Item 1: max returnable is 7.'],
  ])('a quantity of %s against 7 returnable', (qty, error) => {
    expect(checkReturn([line(1)], { '1': qty }, 'damaged').error).toBe(error);
  });

  it('checks in order: a quantity, the returnable cap (a nameless line is "Line"), the reason', () => {
    const lines = [line(1, { item: null }), line(2)];
    expect(checkReturn(lines, {}, '').error).toBe('Enter a return quantity for at least one line.');
    expect(checkReturn(lines, { '1': '0', '2': '-1' }, '').error).toBe('Enter a return quantity for at least one line.');
    expect(checkReturn(lines, { '1': '8' }, '').error).toBe('Line: max returnable is 7.');
    expect(checkReturn(lines, { '2': '2' }, '   ').error).toBe('Reason is required.');
    expect(checkReturn(lines, { '2': '2', '1': '1' }, ' wrong item ').body).toEqual({
      items: [
        { purchase_item_id: 1, quantity: 1 },
        { purchase_item_id: 2, quantity: 2 },
      ],
      reason: 'wrong item',
    });
  });

  it('puts the message of items.{i} on the bill line the i-th sent entry named', () => {
    const sent = [
      { purchase_item_id: 1, quantity: 1 },
      { purchase_item_id: 3, quantity: 3 },
    ];
    expect(lineErrors(sent, { 'items.1.quantity': ['Only 2 in stock (batch B3)', 'x'], reason: ['r'] })).toEqual({
      '3': 'Only 2 in stock (batch B3)',
    });
  });

  it.each([
    [0.004, false],
    [0.005, false],
    [0.01, true],
  ])('a balance of %s is due: %s', (balance, due) => {
    expect(balanceIsDue(balance)).toBe(due);
  });

  it.each([
    ['nothing returned', {}, 60],
    ['a return', { returns: [{ id: 1, return_no: 'PR-1', return_date: '2027-01-15', reason: 'x', amount: 40.32 }] }, 19.68],
    [
      'returns beyond what is owed',
      { returns: [{ id: 1, return_no: 'PR-1', return_date: '2027-01-15', reason: 'x', amount: '70' }] },
      -10,
    ],
  ])('the balance after %s', (_name, extra, balance) => {
    expect(purchaseBalance({ net_amount: 100, paid_amount: 40, ...extra })).toBeCloseTo(balance, 6);
  });

  it('offers a return only on a standing bill with something returnable', () => {
    expect(canReturn(bill())).toBe(true);
    expect(canReturn(bill({ status: 'cancelled' }))).toBe(false);
    expect(canReturn(bill({ items: [line(1, { returned_qty: 10 })] }))).toBe(false);
  });
});

const ALL = ['purchase.view', 'purchase.return', 'labels.print'];

function detail(routes: Record<string, Route>, id = 41, permissions = ALL) {
  const server = fakeServer(routes);
  const view = render(
    <InTab permissions={permissions}>
      <PurchaseDetail key={id} id={id} onClose={() => undefined} />
    </InTab>,
  );
  return { server, view };
}

describe('purchase detail', () => {
  it('marks the bill line of a refused entry and keeps the typed values', async () => {
    const user = userEvent.setup();
    const { server } = detail({
      'GET /purchases/41': { data: { data: bill() } },
      'POST /purchases/41/returns': {
        status: 422,
        data: { message: 'Only 2 in stock (batch B3)', errors: { 'items.1.quantity': ['Only 2 in stock (batch B3)'] } },
      },
    });
    await user.click(await screen.findByRole('button', { name: 'Purchase return' }));
    await user.type(screen.getByLabelText('Return qty of line 1'), '1');
    await user.type(screen.getByLabelText('Return qty of line 3'), '3');
    await user.type(screen.getByPlaceholderText('e.g. Damaged in transit, near expiry, wrong item'), 'Broken');
    await user.click(screen.getByRole('button', { name: 'Save return' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Only 2 in stock (batch B3)');
    expect(server.callsTo('POST /purchases/41/returns')[0].body).toEqual({
      items: [
        { purchase_item_id: 1, quantity: 1 },
        { purchase_item_id: 3, quantity: 3 },
      ],
      reason: 'Broken',
    });
    const third = screen.getByLabelText('Return qty of line 3');
    expect(third.closest('tr')).toHaveClass('row-error');
    expect(third).toHaveAttribute('title', 'Only 2 in stock (batch B3)');
    expect(third).toHaveValue('3');
    expect(screen.getByLabelText('Return qty of line 1').closest('tr')).not.toHaveClass('row-error');
  });

  it('saves a return, says so and reads the bill again in view mode', async () => {
    const user = userEvent.setup();
    let reads = 0;
    const { server } = detail({
      'GET /purchases/41': () => ({ data: { data: bill({ items: [line(1, { returned_qty: reads++ === 0 ? 3 : 5 })] }) } }),
      'POST /purchases/41/returns': { status: 201, data: { data: { return_no: 'PR-2027-000001', amount: 44.8 } } },
    });
    await user.click(await screen.findByRole('button', { name: 'Purchase return' }));
    await user.type(screen.getByLabelText('Return qty of line 1'), '2');
    expect(screen.getByText('₹ 37.34')).toBeInTheDocument();
    await user.type(screen.getByPlaceholderText('e.g. Damaged in transit, near expiry, wrong item'), 'Near expiry');
    await user.click(screen.getByRole('button', { name: 'Save return' }));
    expect(await screen.findByText('Purchase return PR-2027-000001 saved (₹ 44.80)')).toBeInTheDocument();
    await waitFor(() => expect(server.callsTo('GET /purchases/41').length).toBeGreaterThan(1));
    expect(screen.queryByLabelText('Return qty of line 1')).toBeNull();
  });

  it.each([
    ['cancelled', false, false, bill({ status: 'cancelled' })],
    ['fully returned', false, true, bill({ items: [line(1, { returned_qty: 10 })] })],
    ['standing', true, true, bill()],
  ])('a %s bill: return %s, labels %s', async (_name, canReturnIt, labels, record) => {
    detail({ 'GET /purchases/41': { data: { data: record } } });
    await screen.findByRole('button', { name: 'PDF' });
    expect(!!screen.queryByRole('button', { name: 'Purchase return' })).toBe(canReturnIt);
    expect(!!screen.queryByRole('button', { name: 'Print labels' })).toBe(labels);
  });

  it('shows no return to a user without the right', async () => {
    detail({ 'GET /purchases/41': { data: { data: bill() } } }, 41, ['purchase.view']);
    await screen.findByRole('button', { name: 'PDF' });
    expect(screen.queryByRole('button', { name: 'Purchase return' })).toBeNull();
  });
});

describe('purchase history list', () => {
  const rows = [
    bill({ id: 1, entry_no: 'PUR-1', net_amount: 100.004, paid_amount: 100 }),
    bill({ id: 2, entry_no: 'PUR-2', net_amount: 100.01, paid_amount: 100 }),
    bill({ id: 3, entry_no: 'PUR-3', status: 'cancelled', net_amount: 50, paid_amount: 0 }),
  ];

  function list(params: Record<string, unknown> = {}, nonce = 1) {
    const server = fakeServer({
      'GET /purchases': { data: { data: rows, total: 3, last_page: 1 } },
      'GET /purchases/2': { data: { data: bill({ id: 2, entry_no: 'PUR-2' }) } },
      'GET /purchases/3': { data: { data: bill({ id: 3, entry_no: 'PUR-3' }) } },
      'GET /suppliers': { data: { data: [] } },
    });
    const ui = (p: Record<string, unknown>, n: number) => (
      <InTab permissions={ALL} tab={{ params: p, nonce: n }}>
        <PurchaseHistoryScreen />
      </InTab>
    );
    const view = render(ui(params, nonce));
    return { server, rerender: (p: Record<string, unknown>, n: number) => view.rerender(ui(p, n)) };
  }

  it('reddens a balance from 0.01, mutes cancelled bills and totals the page', async () => {
    list();
    const first = (await screen.findByText('PUR-1')).closest('tr') as HTMLElement;
    expect(within(first).getByText('0.00')).not.toHaveClass('balance-due');
    const second = screen.getByText('PUR-2').closest('tr') as HTMLElement;
    expect(within(second).getByText('0.01')).toHaveClass('balance-due');
    expect(screen.getByText('PUR-3').closest('tr')).toHaveClass('row-muted');
    expect(screen.getByText('Page total (3)')).toBeInTheDocument();
  });

  it('a new purchaseId replaces the open dialog, out of return mode', async () => {
    const user = userEvent.setup();
    const { rerender } = list({ purchaseId: 2 }, 1);
    expect(await screen.findByText('Purchase PUR-2 - Pune Pharma Distributors')).toBeInTheDocument();
    await user.click(await screen.findByRole('button', { name: 'Purchase return' }));
    expect(screen.getByLabelText('Return qty of line 1')).toBeInTheDocument();
    rerender({ purchaseId: 3 }, 2);
    expect(await screen.findByText('Purchase PUR-3 - Pune Pharma Distributors')).toBeInTheDocument();
    expect(screen.queryByLabelText('Return qty of line 1')).toBeNull();
  });
});
