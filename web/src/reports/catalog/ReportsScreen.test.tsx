// The reports screen against a fake Shop Server: first opening, the list by keyboard, the
// extra filter sent, stale filters, totals, and the server CSV before any run.
import { render, screen, waitFor, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import ReportsScreen from './ReportsScreen';
import { LAST_REPORT_KEY } from './report-catalog';


const saved: string[] = [];
vi.mock('../../core/download', () => ({ saveBlob: (_blob: Blob, name: string) => saved.push(name) }));
const printed: ReactElement<{ result: { rows?: unknown[] } }>[] = [];
vi.mock('../../kit', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../kit')>()),
  printHtml: (element: ReactElement<{ result: { rows?: unknown[] } }>) => printed.push(element),
}));

const RESULT = {
  data: {
    columns: [
      { key: 'party', label: 'Customer', type: 'text' },
      { key: 'balance', label: 'Receivable', type: 'money' },
    ],
    rows: [{ party: 'Ravi', balance: 120 }],
    totals: { balance: 120 },
  },
};

// A Sales Register of 30 bills as the server pages it: the page's slice in the asked order, the
// totals and row count of the whole period, and every row when no page is asked (print).
const REGISTER_COLUMNS = [
  { key: 'bill_date', label: 'Date', type: 'date' },
  { key: 'invoice_no', label: 'Invoice', type: 'text' },
  { key: 'net', label: 'Net', type: 'money' },
];
const BILLS = Array.from({ length: 30 }, (_, i) => ({ bill_date: '2024-04-02', invoice_no: `INV-${String(i + 1).padStart(3, '0')}`, net: 100 + i }));
function register(call: { params: unknown }) {
  const p = (call.params ?? {}) as Record<string, unknown>;
  const totals = { net: BILLS.reduce((sum, b) => sum + b.net, 0) };
  if (p.page === undefined) return { data: { data: { columns: REGISTER_COLUMNS, rows: BILLS, totals } } };
  const rows = p.sort === 'net' && p.dir === 'desc' ? [...BILLS].reverse() : BILLS;
  const page = Number(p.page);
  const perPage = Number(p.per_page);
  return {
    data: {
      data: rows.slice((page - 1) * perPage, page * perPage),
      total: rows.length,
      last_page: Math.ceil(rows.length / perPage),
      columns: REGISTER_COLUMNS,
      totals,
      row_count: BILLS.length,
    },
  };
}

function setup(permissions = ['reports.view'], salesRegister: NonNullable<Parameters<typeof fakeServer>[0]>[string] = { data: { data: { columns: [], rows: [], totals: {} } } }) {
  const server = fakeServer({
    'GET /reports/outstanding': { data: RESULT },
    'GET /reports/sales-register': salesRegister,
    'GET /reports/schedule-register': { data: { data: { columns: [], rows: [], totals: {} } } },
  });
  render(
    <InTab permissions={permissions}>
      <ReportsScreen />
    </InTab>,
  );
  return server;
}

beforeEach(() => {
  localStorage.clear();
  saved.length = 0;
  printed.length = 0;
});

describe('reports screen', () => {
  it('first opening selects Sales Register without running it', async () => {
    const server = setup();
    expect(await screen.findByText('Pick a report and press Run (Enter).')).toBeTruthy();
    expect(screen.getByRole('option', { name: 'Sales Register' }).getAttribute('aria-selected')).toBe('true');
    expect(server.callsTo('GET /reports/sales-register')).toHaveLength(0);
  });

  it('a stored financial report without the right falls back to the first visible one', async () => {
    localStorage.setItem(LAST_REPORT_KEY, 'profit-loss');
    setup();
    expect((await screen.findByRole('option', { name: 'Sales Register' })).getAttribute('aria-selected')).toBe('true');
    expect(screen.queryByRole('option', { name: 'Profit & Loss' })).toBeNull();
  });

  it('no report right: the page says so', async () => {
    setup(['sales.view']);
    expect(await screen.findByText('You do not have access to any reports.')).toBeTruthy();
  });

  it('Outstanding by keyboard sends the party type, then the changed one on Run, with totals', async () => {
    const server = setup();
    const list = await screen.findByRole('listbox', { name: 'Reports' });
    list.focus();
    await userEvent.keyboard('{End}{Enter}');
    await waitFor(() => expect(server.callsTo('GET /reports/outstanding')).toHaveLength(1));
    expect(server.callsTo('GET /reports/outstanding')[0].params).toMatchObject({ type: 'customer' });
    expect(await screen.findByText('Ravi')).toBeTruthy();
    expect(screen.getByText('Total')).toBeTruthy();
    expect(localStorage.getItem(LAST_REPORT_KEY)).toBe('outstanding');

    await userEvent.selectOptions(screen.getByLabelText(/Party/), 'supplier');
    expect(screen.getByText('Filters changed - press Run')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    await waitFor(() => expect(server.callsTo('GET /reports/outstanding')).toHaveLength(2));
    expect(server.callsTo('GET /reports/outstanding')[1].params).toMatchObject({ type: 'supplier' });
    await waitFor(() => expect(screen.queryByText('Filters changed - press Run')).toBeNull());
  });

  it('CSV before any run exports the selected report with the current filters', async () => {
    const server = setup();
    await userEvent.click(await screen.findByRole('button', { name: /CSV/ }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(server.callsTo('GET /reports/sales-register')[0].params).toMatchObject({ format: 'csv' });
    expect(saved[0]).toMatch(/^sales-register_\d{4}-\d{2}-01_\d{4}-\d{2}-\d{2}\.csv$/);
  });

  it('Sales Register comes a page at a time with the totals of the whole period; pages, sort and print of every row', async () => {
    const server = setup(['reports.view'], register);
    const list = await screen.findByRole('listbox', { name: 'Reports' });
    list.focus();
    await userEvent.keyboard('{Home}{Enter}');
    expect(await screen.findByText('INV-001')).toBeTruthy();
    const calls = () => server.callsTo('GET /reports/sales-register');
    expect(calls()[0].params).toMatchObject({ page: 1, per_page: 25 });
    expect(screen.queryByText('INV-026')).toBeNull();
    // The totals row and the row count are the whole period's, on every page.
    const totalsRow = () => screen.getByText('Total').closest('tr') as HTMLElement;
    expect(within(totalsRow()).getByText('3,435.00')).toBeTruthy();
    expect(screen.getByText(/· 30 rows$/)).toBeTruthy();
    expect(screen.getByText(/30 records · page 1 of 2/)).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Next page (PgDn)' }));
    expect(await screen.findByText('INV-026')).toBeTruthy();
    expect(calls().at(-1)?.params).toMatchObject({ page: 2 });
    expect(screen.queryByText('INV-001')).toBeNull();
    expect(within(totalsRow()).getByText('3,435.00')).toBeTruthy();

    // The sort is the server's, by the column's key.
    await userEvent.click(screen.getByRole('columnheader', { name: 'Net' }));
    await userEvent.click(screen.getByRole('columnheader', { name: /Net/ }));
    await waitFor(() => expect(calls().at(-1)?.params).toMatchObject({ sort: 'net', dir: 'desc' }));

    // Print reads the whole report: every row, not the page.
    await userEvent.click(screen.getByRole('button', { name: /Print/ }));
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0].props.result.rows).toHaveLength(30);
    expect(calls().at(-1)?.params).not.toHaveProperty('page');
  });

  it('a new run goes back to the first page', async () => {
    const server = setup(['reports.view'], register);
    (await screen.findByRole('listbox', { name: 'Reports' })).focus();
    await userEvent.keyboard('{Home}{Enter}');
    await screen.findByText('INV-001');
    await userEvent.click(screen.getByRole('button', { name: 'Next page (PgDn)' }));
    await screen.findByText('INV-026');
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(await screen.findByText('INV-001')).toBeTruthy();
    expect(server.callsTo('GET /reports/sales-register').at(-1)?.params).toMatchObject({ page: 1 });
  });
});
