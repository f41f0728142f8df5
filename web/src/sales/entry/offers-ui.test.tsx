// The offer dialogs and buttons of the billing screen in jsdom: the discount form, the
// loyalty button, the kit chooser and lines added from a kit.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { apiClient } from '../../core/http';
import type { ItemLookupHit } from '../../core/records/items';
import { AuthProvider, useAuth, type Session } from '../../core/session';
import { KitProviders } from '../../kit/KitProviders';
import { billReducer, billTotals, initialBill, lineFromPick, type BillChange, type BillDraft } from './bill';
import { DiscountDialog } from './DiscountDialog';
import { KitChooser, NO_KITS_TEXT } from './KitChooser';
import { LoyaltyButton, NO_POINTS_TEXT } from './LoyaltyButton';
import { addBillLinesTo } from './useAddBillLines';


const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

function WithSession({ settings, children }: { settings: Record<string, unknown>; children?: ReactNode }) {
  const { session, setSession } = useAuth();
  useEffect(() => {
    setSession({
      user: { id: 7, name: 'Chetan', preferences: {} },
      company: { id: 1, name: 'Demo Pharmacy', settings },
      branch: { id: 3, name: 'Main' },
      permissions: ['sales.create'],
    } as unknown as Session);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setSession]);
  return session ? <>{children}</> : null;
}

function Page({ settings = {}, children }: { settings?: Record<string, unknown>; children?: ReactNode }) {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
  return (
    <QueryClientProvider client={client}>
      <KitProviders>
        <AuthProvider>
          <WithSession settings={settings}>{children}</WithSession>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>
  );
}

describe('the discount dialog', () => {
  function open(kind: 'item' | 'bill', base: number, startPercent = 0) {
    const onApply = vi.fn();
    render(
      <Page>
        <DiscountDialog open kind={kind} title="Bill discount" base={base} startPercent={startPercent} onApply={onApply} onClose={() => {}} />
      </Page>,
    );
    return { onApply, user: userEvent.setup() };
  }

  it.each([
    ['item', 'percent', '150', 'Cannot exceed 100%'],
    ['bill', 'amount', '1200.50', 'Cannot exceed the bill amount'],
    ['item', 'percent', 'abc', 'Enter a valid number'],
    ['bill', 'amount', '-5', 'Enter a valid number'],
  ] as const)('refuses %s %s %s with "%s"', async (kind, mode, typed, message) => {
    const { onApply, user } = open(kind, 1200);
    if (mode === 'amount') await user.selectOptions(screen.getByRole('combobox'), 'Flat amount (₹)');
    const box = await screen.findByLabelText(mode === 'amount' ? 'Discount ₹' : 'Discount %');
    await user.clear(box);
    await user.type(box, `${typed}{Enter}`);
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(screen.getByRole('button', { name: 'Apply' })).toBeDisabled();
    expect(onApply).not.toHaveBeenCalled();
  });

  it('starts at the current percent, previews, and hands over round2 values on Enter', async () => {
    const { onApply, user } = open('bill', 1234.5, 4.0506);
    const box = await screen.findByLabelText('Discount %');
    await waitFor(() => expect(box).toHaveFocus());
    expect(box).toHaveValue('4.05');
    expect(screen.getByText(/^On 1234.50/)).toHaveTextContent('On 1234.50 → discount 50.00 (4.05%). Press Enter to apply.');
    await user.selectOptions(screen.getByRole('combobox'), 'Flat amount (₹)');
    await user.clear(screen.getByLabelText('Discount ₹'));
    await user.type(screen.getByLabelText('Discount ₹'), '100{Enter}');
    expect(onApply).toHaveBeenCalledWith(8.1, 100);
  });

  it('reads an empty box as no discount', async () => {
    const { onApply, user } = open('item', 500);
    const box = await screen.findByLabelText('Discount %');
    expect(box).toHaveValue('');
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledWith(0, 0);
  });
});

describe('the loyalty button', () => {
  const item: ItemLookupHit = { id: 1, name: 'Paracip', gst_rate: 12, mrp: 120, sale_rate: 120, stock: 10, batches: [] };
  const batch = { id: 2, batch_no: 'P1', quantity: 10, mrp: 120, sale_rate: 120 };

  function Bill({ settings, customer }: { settings: Record<string, unknown>; customer: number | null }) {
    const [bill, setBill] = useState<BillDraft>({ ...initialBill(), customer_id: customer, lines: [lineFromPick(item, batch)] });
    const dispatch = (change: BillChange) => setBill((b) => billReducer(b, change));
    return (
      <Page settings={settings}>
        <LoyaltyButton bill={bill} totals={billTotals(bill)} dispatch={dispatch} />
        <output data-testid="grand">{billTotals(bill).grandTotal}</output>
      </Page>
    );
  }

  function serve(points: unknown = 300) {
    return fakeServer({ 'GET /customers/4': { data: { data: { id: 4, name: 'Meera', loyalty_points: points } } } });
  }

  it('uses points for the bill value and gives them back', async () => {
    serve();
    render(<Bill settings={{ loyalty_enabled: true }} customer={4} />);
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Use points (300)' }));
    expect(screen.getByRole('button', { name: 'Points used: 120 (₹ 120.00)' })).toHaveClass('btn-primary');
    expect(screen.getByTestId('grand')).toHaveTextContent('0');
    await user.click(screen.getByRole('button', { name: /Points used/ }));
    expect(screen.getByRole('button', { name: 'Use points (300)' })).toBeInTheDocument();
    expect(screen.getByTestId('grand')).toHaveTextContent('120');
  });

  it('says so when the points are worth nothing', async () => {
    serve();
    render(<Bill settings={{ loyalty_enabled: true, loyalty_point_value: 'ten' }} customer={4} />);
    await userEvent.setup().click(await screen.findByRole('button', { name: 'Use points (300)' }));
    expect(await screen.findByText(NO_POINTS_TEXT)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Use points (300)' })).toBeInTheDocument();
  });

  it.each([
    ['loyalty off', { loyalty_enabled: false }, 4, 300],
    ['no saved customer', { loyalty_enabled: true }, null, 300],
    ['no points', { loyalty_enabled: true }, 4, 0],
  ] as const)('is not shown with %s', async (_case, settings, customer, points) => {
    const server = serve(points);
    render(<Bill settings={settings} customer={customer} />);
    await screen.findByTestId('grand');
    if (points === 0) await waitFor(() => expect(server.callsTo('GET /customers/4')).toHaveLength(1));
    expect(screen.queryByRole('button')).toBeNull();
    if (!settings.loyalty_enabled || customer === null) expect(server.calls).toHaveLength(0);
  });

  it('is not shown when the customer cannot be read', async () => {
    const server = fakeServer({ 'GET /customers/4': { status: 500, data: { message: 'down' } } });
    render(<Bill settings={{ loyalty_enabled: true }} customer={4} />);
    await waitFor(() => expect(server.calls).toHaveLength(1));
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('lines from a kit', () => {
  const batch = (id: number, quantity = 20) => ({ id, batch_no: `B${id}`, quantity, mrp: 30, sale_rate: 27 });
  const hit = (id: number, name: string, batches = [batch(id * 10)]): ItemLookupHit => ({ id, name, gst_rate: 12, mrp: 30, sale_rate: 27, stock: 20, batches });

  it('appends each item’s first batch, names what is missing and makes the last line current', () => {
    let bill: BillDraft = { ...initialBill(), customer_discount: 5, lines: [lineFromPick(hit(1, 'Paracip'), batch(10), { key: 'old' })] };
    const setCurrentKey = vi.fn();
    const added = addBillLinesTo(
      { bill, dispatch: (c) => (bill = billReducer(bill, c)), setCurrentKey, gstOff: false },
      {
        lines: [
          { item_id: 1, quantity: 10 },
          { item_id: '2', quantity: '2' },
          { item_id: 3, quantity: 1 },
          { item_id: 99, quantity: 1 },
        ],
        lookup: [hit(1, 'Paracip', [batch(11), batch(10)]), hit(2, 'Feverex'), hit(3, 'Ondasafe', [])],
      },
    );
    expect(added.problem).toBe('No stock: Ondasafe, #99');
    // Never merged with the line of the same item already on the bill.
    expect(bill.lines.map((l) => [l.name, l.batch_id, l.quantity, l.discount_percent])).toEqual([
      ['Paracip', 10, 1, 0],
      ['Paracip', 11, 10, 5],
      ['Feverex', 20, 2, 5],
    ]);
    expect(setCurrentKey).toHaveBeenCalledWith(bill.lines[2].key);
    expect(added.lastKey).toBe(bill.lines[2].key);
  });
});

describe('the kit chooser', () => {
  const KITS = [
    { id: 1, code: 'K-FEVER', name: 'Fever kit', items_count: 3 },
    { id: 2, code: null, name: 'Cold kit', items_count: 2 },
  ];

  function open(routes: Parameters<typeof fakeServer>[0]) {
    const server = fakeServer(routes);
    const onLines = vi.fn();
    const onClose = vi.fn();
    render(
      <Page>
        <KitChooser open onClose={onClose} onLines={onLines} />
      </Page>,
    );
    return { server, onLines, onClose, user: userEvent.setup() };
  }

  it('lists the active kits and takes the first one on Enter', async () => {
    const { server, onLines, user } = open({
      'GET /kits': { data: { data: KITS } },
      'GET /kits/1/bill-lines': { data: { data: { lines: [{ item_id: 5, quantity: 1 }], lookup: [] } } },
    });
    expect(await screen.findByText('3 items')).toBeInTheDocument();
    expect(server.callsTo('GET /kits')[0].params).toMatchObject({ per_page: 100, active: 1 });
    const search = screen.getByPlaceholderText('Search kit…');
    await waitFor(() => expect(search).toHaveFocus());
    await user.keyboard('{Enter}');
    await waitFor(() => expect(onLines).toHaveBeenCalledWith({ lines: [{ item_id: 5, quantity: 1 }], lookup: [] }));
  });

  it('keeps the dialog open with the error when the kit cannot be read', async () => {
    const { onLines, onClose, user } = open({
      'GET /kits': { data: { data: KITS } },
      'GET /kits/2/bill-lines': { status: 404, data: { message: 'Not found.' } },
    });
    await user.click(await screen.findByRole('button', { name: /Cold kit/ }));
    expect(await screen.findByText('Not found.')).toBeInTheDocument();
    expect(onLines).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: 'Kit bill - choose a kit' })).toBeInTheDocument();
  });

  it.each([
    ['no kits', { data: { data: [] } }],
    ['a failed list', { status: 500, data: { message: 'down' } }],
  ])('shows the empty text for %s', async (_case, reply) => {
    open({ 'GET /kits': reply });
    expect(await screen.findByText(NO_KITS_TEXT)).toBeInTheDocument();
  });
});
