import { QueryClient } from '@tanstack/react-query';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call, type Reply } from '../../../../test/fake-server';
import { MODULE_INFO } from '../../../core/modules';
import { WorkspaceProvider, useWorkspace } from '../../../core/workspace';
import { AppProviders } from '../../AppProviders';
import { PALETTE_HINT, SearchPalette } from './SearchPalette';

// Each search waits until the test answers it.
interface Pending {
  call: Call;
  answer: (reply: Reply) => Promise<void>;
}
let pending: Pending[] = [];
const MODULES = Object.fromEntries(MODULE_INFO.map((m) => [m.key, { ...m, component: () => null }]));
let closed = 0;

function OpenTabs() {
  const { tabs, activeId } = useWorkspace();
  const active = tabs.find((t) => t.id === activeId);
  return <output aria-label="active tab">{active ? `${active.key} ${JSON.stringify(active.params)}` : ''}</output>;
}

function mount() {
  pending = [];
  closed = 0;
  fakeServer({
    'GET /search': (call) =>
      new Promise<Reply>((resolve) => {
        pending.push({
          call,
          answer: async (reply) => {
            resolve(reply);
            await act(async () => undefined);
          },
        });
      }),
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <AppProviders client={client}>
      <WorkspaceProvider modules={MODULES} canOpen={() => true} storageKey="test.tabs">
        <SearchPalette open onClose={() => (closed += 1)} />
        <OpenTabs />
      </WorkspaceProvider>
    </AppProviders>,
  );
}

const input = () => screen.getByRole('textbox', { name: 'Search' });
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const rows = () => screen.queryAllByRole('option').map((o) => o.textContent);
const groups = () => [...document.querySelectorAll('.palette-group')].map((g) => g.textContent);
const ANSWER = {
  data: {
    items: [{ id: 11, label: 'Paracip 500 Tablet', sub: '10s' }],
    customers: [{ id: 4, label: 'Meera Kulkarni', sub: '9800000002' }],
    suppliers: [],
    doctors: [{ id: 9, label: 'Dr. Priya Nair', sub: null }],
    sales: [{ id: 31, label: 'SALE-2026-000031', sub: null }],
    purchases: [],
  },
};

afterEach(() => vi.useRealTimers());

describe('search palette', () => {
  it('lists screens for one character without a request, and searches 200 ms after the last key', async () => {
    vi.useFakeTimers();
    mount();
    expect(screen.getByText(PALETTE_HINT)).toBeInTheDocument();
    type('s');
    await wait(1000);
    expect(pending).toHaveLength(0);
    expect(groups()).toEqual(['Open screen']);
    expect(rows().length).toBeLessThanOrEqual(5);
    expect(rows().length).toBeGreaterThan(0);

    type('st');
    await wait(150);
    type('sto');
    await wait(199);
    expect(pending).toHaveLength(0);
    await wait(1);
    expect(pending).toHaveLength(1);
    expect(pending[0]!.call.params).toEqual({ q: 'sto' });
    await pending[0]!.answer({ data: ANSWER });
    expect(groups()).toEqual(['Open screen', 'Items', 'Customers', 'Doctors', 'Sales']);
    expect(rows()[rows().length - 1]).toBe('SALE-2026-000031');
  });

  it('drops an older answer that arrives late and says when nothing was found', async () => {
    vi.useFakeTimers();
    mount();
    type('ab');
    await wait(200);
    type('zzq');
    await wait(200);
    expect(pending.map((p) => (p.call.params as { q: string }).q)).toEqual(['ab', 'zzq']);
    await pending[1]!.answer({ data: { data: { items: [] } } });
    expect(screen.getByText('No results for “zzq”.')).toBeInTheDocument();
    await pending[0]!.answer({ data: ANSWER });
    expect(rows()).toEqual([]);
    expect(screen.getByText('No results for “zzq”.')).toBeInTheDocument();

    type('zzqq');
    await wait(200);
    await pending[2]!.answer({ status: 500, data: { message: 'Search is down' } });
    expect(screen.getByRole('alert')).toHaveTextContent('Search is down');
  });

  it.each([
    [0, 'items {"id":11}'],
    [1, 'ledger {"partyType":"customer","partyId":4,"partyName":"Meera Kulkarni"}'],
    [2, 'doctors {"id":9}'],
    [3, 'sales-history {"saleId":31}'],
    [9, 'sales-history {"saleId":31}'],
  ])('ArrowDown %i times and Enter opens %s', async (downs, tab) => {
    vi.useFakeTimers();
    mount();
    type('qq');
    await wait(200);
    await pending[0]!.answer({ data: ANSWER });
    expect(groups()[0]).toBe('Items');
    for (let i = 0; i < downs; i++) fireEvent.keyDown(input(), { key: 'ArrowDown' });
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    if (downs === 0) fireEvent.keyDown(input(), { key: 'ArrowUp' });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(closed).toBe(1);
    expect(within(document.body).getByLabelText('active tab')).toHaveTextContent(tab);
  });
});
