// The scheme steps as the billing screen runs them: item schemes written into lines, the
// bill scheme's automatic discount and its toast, and used points following the customer.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { apiClient } from '../../core/http';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import { billReducer, billTotals, initialBill, lineFromPick, type BillChange, type BillDraft } from './bill';
import { useLoyaltyFollowsCustomer } from './LoyaltyButton';
import type { Scheme } from './offers';
import { useActiveSchemes, useBillScheme, useItemSchemes } from './useSchemes';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const batch = (rate: number): LookupBatch => ({ id: rate, batch_no: `B${rate}`, quantity: 1000, mrp: rate, sale_rate: rate });
const hit = (id: number, rate: number, manufacturer_id = 3): ItemLookupHit => ({
  id,
  name: `Item ${id}`,
  manufacturer_id,
  gst_rate: 12,
  mrp: rate,
  sale_rate: rate,
  stock: 1000,
  batches: [batch(rate)],
});
const line = (key: string, id: number, rate: number, quantity = 1) => ({ ...lineFromPick(hit(id, rate), batch(rate), { key }), quantity });

const TEN_PLUS_ONE: Scheme = { id: 1, name: 'Cetrizap 10 + 1', type: 'item', item_id: 7, buy_qty: 10, free_qty: 1 };
const BILL_SCHEMES: Scheme[] = [
  { id: 5, name: 'Bill 5%', type: 'bill', min_bill_value: 1000, discount_percent: 5 },
  { id: 6, name: 'Bill 8%', type: 'bill', min_bill_value: 2000, discount_percent: 8 },
];

/** The bill in a reducer, with every change and toast recorded. */
function useHarness(initial: BillDraft, schemes: Scheme[], notify: (text: string) => void) {
  const [bill, setBill] = useState(initial);
  const ref = useRef(bill);
  const changes = useRef<BillChange[]>([]);
  const dispatch = useCallback((change: BillChange) => {
    changes.current.push(change);
    ref.current = billReducer(ref.current, change);
    setBill(ref.current);
  }, []);
  useItemSchemes(bill, schemes, dispatch);
  const totals = useMemo(() => billTotals(bill), [bill]);
  const scheme = useBillScheme(bill, totals, schemes, dispatch, notify);
  useLoyaltyFollowsCustomer(bill, dispatch);
  return { bill, totals, dispatch, changes, scheme };
}

function setup(initial: BillDraft, schemes: Scheme[]) {
  const notify = vi.fn();
  const view = renderHook((props: { schemes: Scheme[] }) => useHarness(initial, props.schemes, notify), {
    initialProps: { schemes },
  });
  const run = (change: BillChange) => {
    view.result.current.changes.current = [];
    act(() => view.result.current.dispatch(change));
    // The change itself, then what the scheme steps wrote in answer.
    return view.result.current.changes.current.slice(1);
  };
  return { view, notify, run, bill: () => view.result.current.bill };
}

describe('item schemes on the bill', () => {
  it('writes at most one change per quantity change, and settles', () => {
    const { run, bill } = setup({ ...initialBill(), lines: [line('a', 7, 18, 9)] }, [TEN_PLUS_ONE]);
    expect([bill().lines[0].scheme_id, bill().lines[0].free_qty ?? 0]).toEqual([1, 0]);
    const table: [number, number, number][] = [
      // quantity, free units, scheme writes
      [10, 1, 1],
      [11, 1, 0],
      [25, 2, 1],
      [5, 0, 1],
    ];
    for (const [quantity, free, writes] of table) {
      const written = run({ type: 'updateLine', key: 'a', patch: { quantity } });
      expect([quantity, bill().lines[0].free_qty, written.length]).toEqual([quantity, free, writes]);
    }
  });

  it('matches lines added before the schemes arrived, and keeps a duplicated line’s scheme', () => {
    const { view, run, bill } = setup({ ...initialBill(), lines: [line('a', 7, 18, 20), line('b', 9, 30)] }, []);
    expect(bill().lines.map((l) => l.scheme_id)).toEqual([undefined, undefined]);
    view.rerender({ schemes: [TEN_PLUS_ONE] });
    expect(bill().lines.map((l) => [l.scheme_id, l.free_qty ?? 0])).toEqual([
      [1, 2],
      [null, 0],
    ]);
    run({ type: 'duplicateLine', key: 'a', newKey: 'c' });
    expect(bill().lines.find((l) => l.key === 'c')).toMatchObject({ scheme_id: 1, free_qty: 2 });
  });

  it('leaves a saved bill as it was saved', () => {
    const saved = { ...initialBill(), saved: true, lines: [line('a', 7, 18, 20)] };
    const { run, bill } = setup(saved, [TEN_PLUS_ONE, ...BILL_SCHEMES]);
    expect(bill().lines[0].scheme_id).toBeUndefined();
    expect(run({ type: 'updateLine', key: 'a', patch: { quantity: 200 } })).toEqual([]);
    expect(bill().bill_discount).toBe(0);
  });
});

describe('the bill scheme', () => {
  it('follows the bill value until the cashier sets a discount, with one toast per change', () => {
    const { view, notify, run, bill } = setup({ ...initialBill(), lines: [line('a', 1, 1500)] }, BILL_SCHEMES);
    expect(bill().bill_discount).toBe(75);
    expect(notify.mock.calls).toEqual([['Scheme "Bill 5%": 5% off this bill.']]);
    view.rerender({ schemes: BILL_SCHEMES }); // a re-render alone shows nothing again
    expect(notify).toHaveBeenCalledTimes(1);

    run({ type: 'updateLine', key: 'a', patch: { rate: 2500 } });
    expect(bill().bill_discount).toBe(200);
    run({ type: 'updateLine', key: 'a', patch: { rate: 900 } });
    expect(bill().bill_discount).toBe(0);
    expect(notify.mock.calls.map((c) => c[0])).toEqual([
      'Scheme "Bill 5%": 5% off this bill.',
      'Scheme "Bill 8%": 8% off this bill.',
    ]);

    run({ type: 'updateLine', key: 'a', patch: { rate: 1500 } });
    run({ type: 'set', patch: { bill_discount: 50 } });
    for (const rate of [2500, 900, 3000]) {
      run({ type: 'updateLine', key: 'a', patch: { rate } });
      expect(bill().bill_discount).toBe(50);
    }
  });

  it('starts again from 0 on a new bill, and a restored bill keeps its own discount', () => {
    const { run, bill } = setup({ ...initialBill(), lines: [line('a', 1, 1500)] }, BILL_SCHEMES);
    expect(bill().bill_discount).toBe(75);
    run({ type: 'reset' });
    run({ type: 'addLine', line: line('b', 2, 1200) });
    expect(bill().bill_discount).toBe(60);

    run({ type: 'reset' });
    run({ type: 'load', bill: { ...initialBill(), lines: [line('c', 3, 2200)], bill_discount: 30 } });
    expect(bill().bill_discount).toBe(30);
  });

  it('takes the first of equal percentages and counts a missing minimum as 0', () => {
    const schemes: Scheme[] = [
      { id: 2, name: 'Any bill', type: 'bill', min_bill_value: null, discount_percent: 2 },
      { id: 3, name: 'Also 2', type: 'bill', min_bill_value: 0, discount_percent: 2 },
    ];
    const { notify, bill } = setup({ ...initialBill(), lines: [line('a', 1, 100)] }, schemes);
    expect(bill().bill_discount).toBe(2);
    expect(notify).toHaveBeenCalledWith('Scheme "Any bill": 2% off this bill.');
  });
});

describe('used points', () => {
  it('are given back when the cashier changes the customer, and travel with a restored bill', () => {
    const start = { ...initialBill(), customer_id: 4, lines: [line('a', 1, 120)], redeem_points: 120, redeem_value: 120 };
    const { run, bill } = setup(start, []);
    run({ type: 'set', patch: { customer_id: 5, customer_name: 'Other' } });
    expect([bill().redeem_points, bill().redeem_value]).toEqual([0, 0]);
    // A held bill comes back as a whole new bill, lines and all.
    run({ type: 'load', bill: { ...start, customer_id: 9, lines: start.lines.map((l) => ({ ...l })) } });
    expect(bill().redeem_points).toBe(120);
  });
});

describe('the day’s schemes', () => {
  it('are asked with the date in the query, again for a new day; a failure gives none', async () => {
    const server = fakeServer({
      'GET /schemes/active': (call) =>
        (call.params as { date: string }).date === '2027-01-15' ? { data: { data: [TEN_PLUS_ONE] } } : { status: 500, data: {} },
    });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const view = renderHook((props: { day: string }) => useActiveSchemes(props.day), { wrapper, initialProps: { day: '2027-01-15' } });
    await waitFor(() => expect(view.result.current).toEqual([TEN_PLUS_ONE]));
    view.rerender({ day: '2027-01-15' });
    expect(server.callsTo('GET /schemes/active')).toHaveLength(1); // reused, not asked again
    view.rerender({ day: '2027-01-16' });
    await waitFor(() => expect(server.callsTo('GET /schemes/active')).toHaveLength(2));
    await waitFor(() => expect(view.result.current).toEqual([]));
  });
});
