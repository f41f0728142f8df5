// Holding and restoring bills on the billing screen against a fake Shop Server: what is sent,
// what is shown, and what the bill becomes.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { lineFromPick, type BillDraft } from './bill';
import { useBill } from './bill-context';
import { testItem } from './test-items';
import { useHeldBills } from './HeldBills';
import { SalesEntryView } from './SalesEntryScreen';


const ITEMS = [testItem(1, 'Paracip 500'), testItem(2, 'Cetrizap 10'), testItem(3, 'Brufen 400')];

function Seed({ count }: { count: number }) {
  const { dispatch, bill } = useBill();
  useEffect(() => {
    for (const it of ITEMS.slice(0, count)) dispatch({ type: 'addLine', line: lineFromPick(it, it.batches![0]) });
    // once, on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <output data-testid="bill">
      {JSON.stringify({ lines: bill.lines.map((l) => l.key), uuid: bill.client_uuid, date: bill.bill_date, saved: bill.saved })}
    </output>
  );
}

function Screen({ count }: { count: number }) {
  const held = useHeldBills();
  return (
    <SalesEntryView {...held.viewProps}>
      <Seed count={count} />
      {held.parts}
    </SalesEntryView>
  );
}

const billState = () => JSON.parse(screen.getByTestId('bill').textContent ?? '{}') as { lines: string[]; uuid: string | null; date: string };

async function setup(count: number, routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /customers': { data: { data: [] } },
    'GET /doctors': { data: { data: [] } },
    'GET /held-bills': { data: { data: [] } },
    ...routes,
  });
  render(
    <InTab permissions={['sales.create']} tab={{ moduleKey: 'sales-entry' }}>
      <Screen count={count} />
    </InTab>,
  );
  await waitFor(() => expect(billState().lines).toHaveLength(count));
  return server;
}

const press = (key: string, init: KeyboardEventInit = {}) => act(async () => void fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init }));

afterEach(() => vi.restoreAllMocks());

describe('hold', () => {
  it('an empty bill only says there is nothing to hold', async () => {
    const server = await setup(0);
    await press('F12');
    expect(await screen.findByText('Nothing to hold - add items first.')).toBeInTheDocument();
    expect(server.callsTo('POST /held-bills')).toHaveLength(0);
  });

  it('a double F12 holds once, names the lines and the key, and starts a new bill', async () => {
    let answer: (() => void) | null = null;
    const server = await setup(3, {
      'POST /held-bills': () => new Promise((resolve) => (answer = () => resolve({ status: 201, data: { data: { id: 1 } } }))),
    });
    await press('F12');
    await press('h', { ctrlKey: true });
    await waitFor(() => expect(answer).not.toBeNull());
    expect(screen.getByRole('button', { name: /^Hold/ })).toBeDisabled();
    await act(async () => answer?.());
    expect(await screen.findByText('Bill held (3 items). Retrieve with Ctrl+R.')).toBeInTheDocument();
    expect(server.callsTo('POST /held-bills')).toHaveLength(1);
    const body = server.callsTo('POST /held-bills')[0].body as { label: string; payload: BillDraft; amount: number };
    expect(body.label).toMatch(/^Walk in \d\d:\d\d[\s\u202f][ap]m$/iu);
    expect(body.payload.lines).toHaveLength(3);
    expect(body.amount).toBe(81);
    await waitFor(() => expect(billState().lines).toHaveLength(0));
  });

  it('a failed hold keeps the bill', async () => {
    await setup(2, {
      'POST /held-bills': () => {
        throw new Error('');
      },
    });
    await press('F12');
    expect(await screen.findByText('Could not hold the bill')).toBeInTheDocument();
    expect(billState().lines).toHaveLength(2);
  });
});

describe('restore', () => {
  const line = { ...lineFromPick(ITEMS[0], ITEMS[0].batches![0]), key: 'held-1' };
  const held = (payload: unknown, id = 5) => ({ id, label: 'Walk in 03:05 pm', payload, amount: 27, created_at: '2027-01-15T09:35:00Z' });

  it('a counter button restores the bill, keeps its client uuid and removes it from the list', async () => {
    const uuid = 'c0ffee00-0000-4000-8000-000000000001';
    const server = await setup(0, {
      'GET /held-bills': { data: { data: [held({ lines: [line], client_uuid: uuid })] } },
      'DELETE /held-bills/5': { data: { data: null } },
    });
    const counters = await screen.findByRole('group', { name: 'Held bills (counters)' });
    fireEvent.click(within(counters).getByRole('button', { name: '1 · Walk in · ₹ 27.00' }));
    expect(await screen.findByText('Held bill restored.')).toBeInTheDocument();
    expect(billState()).toMatchObject({ lines: ['held-1'], uuid });
    expect(server.callsTo('DELETE /held-bills/5')).toHaveLength(1);
  });

  it('a bill restored elsewhere first is still loaded, with the server’s word', async () => {
    await setup(0, {
      'GET /held-bills': { data: { data: [held({ lines: [line] })] } },
      'DELETE /held-bills/5': { status: 404, data: { message: 'This held bill was already restored or discarded.' } },
    });
    fireEvent.click(await screen.findByRole('button', { name: '1 · Walk in · ₹ 27.00' }));
    expect(
      await screen.findByText('Restored, but could not remove it from the held list: This held bill was already restored or discarded.'),
    ).toBeInTheDocument();
    expect(billState().lines).toEqual(['held-1']);
  });

  it('an unreadable payload changes nothing and removes nothing', async () => {
    const server = await setup(1, { 'GET /held-bills': { data: { data: [held({ lines: 'none' })] } } });
    fireEvent.click(await screen.findByRole('button', { name: '1 · Walk in · ₹ 27.00' }));
    expect(await screen.findByText('This held bill could not be read.')).toBeInTheDocument();
    expect(billState().lines).toHaveLength(1);
    expect(server.calls.filter((c) => c.method === 'DELETE')).toHaveLength(0);
  });

  it('Ctrl+R lists the held bills; over an unsaved bill with lines it asks before replacing', async () => {
    const server = await setup(2, {
      'GET /held-bills': { data: { data: [held({ lines: [line] })] } },
      'DELETE /held-bills/5': { data: { data: null } },
    });
    await press('r', { ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'Retrieve held bill' });
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Restore' }));
    expect(await screen.findByText('Replace the current bill with the held bill?')).toBeInTheDocument();
    expect(billState().lines).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Replace' }));
    await waitFor(() => expect(billState().lines).toEqual(['held-1']));
    expect(server.callsTo('DELETE /held-bills/5')).toHaveLength(1);
  });
});
