// The reports screen against a fake Shop Server: first opening, the list by keyboard, the
// extra filter sent, stale filters, totals, and the server CSV before any run.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import ReportsScreen from './ReportsScreen';
import { LAST_REPORT_KEY } from './report-catalog';

vi.setConfig({ testTimeout: 30_000 });

const saved: string[] = [];
vi.mock('../../core/download', () => ({ saveBlob: (_blob: Blob, name: string) => saved.push(name) }));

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

function setup(permissions = ['reports.view']) {
  const server = fakeServer({
    'GET /reports/outstanding': { data: RESULT },
    'GET /reports/sales-register': { data: { data: { columns: [], rows: [], totals: {} } } },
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
});
