// The ledger against a fake Shop Server: the statement and its sums, the source documents a
// line opens, each sub-tab's own party, what the tab parameters choose, and a long
// statement read page by page as its table scrolls.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call, type Reply, type Route } from '../../../test/fake-server';
import { InWorkspace, openedTabs } from '../../../test/workspace-tab';
import Ledger from './Ledger';

const STATEMENT = {
  opening: -2500,
  closing: 0,
  lines: [
    { date: '2026-12-01', voucher_no: 'SAL-1', voucher_type: 'sale', narration: 'Bill INV-1', debit: 4000, credit: 0, balance: 1500, reference_type: 'App\\Models\\Sale', reference_id: 41 },
    { date: '2026-12-02', voucher_no: 'JV-1', voucher_type: 'journal', narration: 'Adjustment', debit: 0, credit: 1500, balance: 0, reference_type: 'App\\Models\\Voucher', reference_id: 5 },
  ],
};

function setup(params: Record<string, unknown> = {}, routes: Record<string, Route> = {}) {
  localStorage.clear();
  const server = fakeServer({
    'GET /customers': { data: { data: [{ id: 4, name: 'Ravi Kumar', phone: '98450 11111' }] } },
    'GET /suppliers': { data: { data: [{ id: 9, name: 'Apex Pharma', city: 'Pune' }] } },
    'GET /party-ledger/customer/4': { data: { data: STATEMENT } },
    'GET /party-ledger/supplier/9': { data: { data: { opening: 0, closing: 0, lines: [] } } },
    ...routes,
  });
  render(
    <InWorkspace module="ledger" permissions={['accounts.view', 'accounts.voucher', 'documents.send']} params={params}>
      <Ledger />
    </InWorkspace>,
  );
  return server;
}

const tabs = () => openedTabs(screen.getByTestId('tabs').textContent);

describe('a customer statement', () => {
  it('shows opening, lines, sums and closing; a bill opens its sale, a journal nothing', async () => {
    const server = setup({ partyType: 'customer', partyId: 4, partyName: 'Ravi Kumar' });
    const summary = await screen.findByTestId('ledger-summary');
    await waitFor(() => expect(screen.getByTestId('title').textContent).toBe('Ledger · Ravi Kumar'));
    const opening = within(summary).getByText('2,500.00 Cr');
    expect(opening.className).toContain('cr');
    expect(within(summary).getByText('4,000.00')).toBeTruthy();
    // A closing balance of 0 has no side and no colour.
    const closing = within(summary).getByText('0.00');
    expect(closing.className).not.toMatch(/\b(dr|cr)\b/);
    expect(screen.getByText('1,500.00 Dr').className).toContain('dr');
    const call = server.callsTo('GET /party-ledger/customer/4')[0];
    expect(Object.keys(call.params as object).sort()).toEqual(['from', 'page', 'per_page', 'to']);
    expect(call.params).toMatchObject({ page: 1, per_page: 50 });

    const bill = screen.getByText('SAL-1').closest('tr') as HTMLElement;
    expect(bill.title).toBe('Double-click to open the source document');
    fireEvent.doubleClick(screen.getByText('JV-1'));
    expect(tabs()).toEqual([]);
    fireEvent.doubleClick(bill);
    await waitFor(() => expect(tabs()).toEqual([['sales-history', { saleId: 41 }]]));

    await userEvent.click(screen.getByRole('button', { name: 'Receive payment' }));
    await waitFor(() =>
      expect(tabs()).toContainEqual(['voucher-entry', { type: 'receipt', partyType: 'customer', partyId: 4, partyName: 'Ravi Kumar' }]),
    );
  });

  it('each sub-tab keeps its own party', async () => {
    const user = userEvent.setup();
    setup({ partyType: 'supplier', partyId: 9, partyName: 'Apex Pharma' });
    expect(await screen.findByText('No transactions in this period.')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Supplier Ledger' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('button', { name: 'Pay' })).toBeTruthy();

    await user.click(screen.getByRole('tab', { name: 'Customer Ledger' }));
    expect(screen.getByText('Select a customer to view the ledger.')).toBeTruthy();
    await user.click(screen.getByRole('combobox', { name: 'Customer' }));
    await user.keyboard('Ravi');
    await screen.findByText('98450 11111');
    await user.keyboard('{Enter}');
    expect(await screen.findByText('SAL-1')).toBeTruthy();

    await user.click(screen.getByRole('tab', { name: 'Supplier Ledger' }));
    expect((screen.getByRole('combobox', { name: 'Supplier' }) as HTMLInputElement).value).toBe('Apex Pharma');
    expect(await screen.findByText('No transactions in this period.')).toBeTruthy();
    await user.click(screen.getByRole('tab', { name: 'Customer Ledger' }));
    expect((screen.getByRole('combobox', { name: 'Customer' }) as HTMLInputElement).value).toBe('Ravi Kumar');
  });

  it('a party type without an id chooses nothing; a failed read offers Retry', async () => {
    let fail = true;
    setup({ partyType: 'supplier' }, { 'GET /accounts': { data: { data: [] } } });
    expect(await screen.findByText('Select a customer to view the ledger.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'CSV' }) as HTMLButtonElement).disabled).toBe(true);
    fakeServer({
      'GET /customers': { data: { data: [{ id: 4, name: 'Ravi Kumar' }] } },
      'GET /party-ledger/customer/4': (_call: Call) => (fail ? { status: 500, data: { message: 'Books are busy' } } : { data: { data: STATEMENT } }),
    });
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox', { name: 'Customer' }));
    await user.keyboard('Ravi');
    await screen.findByRole('option', { name: /Ravi Kumar/ });
    await user.keyboard('{Enter}');
    expect(await screen.findByText('Books are busy')).toBeTruthy();
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('SAL-1')).toBeTruthy();
  });
});

/** A long statement as the devserver pages it: `count` lines, each a sale of 10 after an opening of 5. */
function pagedStatement(count: number) {
  const lines = Array.from({ length: count }, (_, i) => ({
    date: '2026-12-01',
    voucher_no: `SAL-${i + 1}`,
    voucher_type: 'sale',
    narration: `Bill ${i + 1}`,
    debit: 10,
    credit: 0,
    balance: 5 + 10 * (i + 1),
    reference_type: 'App\\Models\\Sale',
    reference_id: i + 1,
  }));
  const whole = { opening: 5, closing: 5 + 10 * count, lines };
  const route = (call: Call): Reply => {
    const params = call.params as Record<string, unknown>;
    if (params.page === undefined) return { data: { data: whole } };
    const page = Number(params.page);
    const perPage = Number(params.per_page);
    const slice = lines.slice((page - 1) * perPage, page * perPage);
    return {
      data: {
        data: { ...whole, debit: 10 * count, credit: 0, carried: 5 + 10 * (page - 1) * perPage, lines: slice },
        total: count,
        current_page: page,
        per_page: perPage,
        last_page: Math.max(1, Math.ceil(count / perPage)),
      },
    };
  };
  return route;
}

const pagesAsked = (server: ReturnType<typeof fakeServer>) =>
  server.callsTo('GET /party-ledger/customer/4').map((c) => (c.params as Record<string, unknown>).page ?? 'whole');

describe('a long statement, page by page', () => {
  afterEach(() => vi.restoreAllMocks());

  it('reads the pages of the rows it draws, shows the period\'s sums, and reads the rest as the table scrolls', async () => {
    const server = setup({ partyType: 'customer', partyId: 4, partyName: 'Ravi Kumar' }, { 'GET /party-ledger/customer/4': pagedStatement(1000) });
    const summary = await screen.findByTestId('ledger-summary');
    // The sums are the whole period's, not the first page's.
    expect(within(summary).getByText('10,000.00')).toBeTruthy();
    expect(within(summary).getByText('10,005.00 Dr')).toBeTruthy();
    // The first 101 rows are drawn (what shows and a margin below): three pages of 50.
    expect(await screen.findByText('SAL-101')).toBeTruthy();
    expect(screen.getByText('1,015.00 Dr')).toBeTruthy();
    expect(pagesAsked(server)).toEqual([1, 2, 3]);
    expect(screen.queryByText('SAL-901')).toBeNull();

    const box = document.querySelector('.ledger-scroll') as HTMLElement;
    act(() => {
      box.scrollTop = 29 * 900;
      fireEvent.scroll(box);
    });
    expect(await screen.findByText('SAL-901')).toBeTruthy();
    // Line 901's running balance is the server's, carried over the pages before it.
    expect(screen.getByText('9,015.00 Dr')).toBeTruthy();
    expect(pagesAsked(server)).not.toContain('whole');
    expect(new Set(pagesAsked(server))).toEqual(new Set([1, 2, 3, 18, 19, 20]));
    expect(screen.getByText('Closing balance')).toBeTruthy();
  });

  it('a statement of a few pages draws every line; CSV and print take the whole statement', async () => {
    let saved: Blob | null = null;
    URL.createObjectURL = vi.fn((blob: Blob) => {
      saved = blob;
      return 'blob:csv';
    });
    URL.revokeObjectURL = vi.fn();
    const server = setup({ partyType: 'customer', partyId: 4, partyName: 'Ravi Kumar' }, { 'GET /party-ledger/customer/4': pagedStatement(250) });
    const last = (await screen.findByText('SAL-250')).closest('tr') as HTMLElement;
    expect(within(last).getByText('2,505.00 Dr')).toBeTruthy();
    expect(pagesAsked(server)).toEqual([1, 2, 3, 4, 5]);
    expect(document.querySelectorAll('tr.ledger-pending')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: 'CSV' }));
    await waitFor(() => expect(saved).not.toBeNull());
    const rows = (await (saved as unknown as Blob).text()).replace(/^\uFEFF/, '').trim().split(/\r?\n/);
    expect(rows).toHaveLength(250 + 4);
    expect(rows.at(-2)).toBe(',,,Total,2500.00,0.00,,');
    expect(pagesAsked(server).at(-1)).toBe('whole');
  });
});
