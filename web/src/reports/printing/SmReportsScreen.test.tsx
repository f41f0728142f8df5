// Report Printing against a fake Shop Server: opening on a report with its own title, the
// groups, generating on selection (not for an account report), failures kept as toasts,
// totals, the graph switch, hour-wise sales and the files saved under the report's key.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InWorkspace } from '../../../test/workspace-tab';
import SmReportsScreen from './SmReportsScreen';


const saved: Array<{ name: string; type: string; text: Promise<string> }> = [];
vi.mock('../../core/download', () => ({
  saveBlob: (blob: Blob, name: string) => saved.push({ name, type: blob.type, text: blob.text() }),
}));

const LIST = [
  { key: 'sales-register', label: 'Sales Register', group: 'Sale/Purchase Reports', filters: ['period', 'users'] },
  { key: 'daily-sales-report', label: 'Daily Sales Report', group: 'Checklist Reports', filters: ['period'] },
  { key: 'ledger', label: 'Ledger', group: 'Books of Accounts', filters: ['period', 'account'] },
  { key: 'target-analysis', label: 'Target analysis', group: 'Other reports', filters: ['period'] },
];

const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ bill_date: '2024-04-02', customer: `Patient ${i + 1}`, net: 100 + i }));

const REGISTER = {
  key: 'sales-register',
  title: 'Sales Register',
  columns: [
    { key: 'bill_date', label: 'Date', type: 'date' },
    { key: 'customer', label: 'Patient', type: 'text' },
    { key: 'net', label: 'Net', type: 'money' },
  ],
  rows: rows(20),
  totals: { net: 2190, bills: 20 },
  hours: [{ hour: 9, bills: 20, amount: 2190, start_time: '09:05', end_time: '09:58' }],
};

function setup(params: Record<string, unknown> = {}, routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /samarth-reports': { data: { data: LIST } },
    'GET /samarth-reports/sales-register': { data: { data: REGISTER } },
    'GET /samarth-reports/target-analysis': { data: { data: { key: 'target-analysis', title: 'Target analysis', columns: [], rows: [], totals: {}, note: 'Not computed by the development server.' } } },
    'GET /samarth-reports/daily-sales-report': { status: 422, data: { message: 'The days must be a whole number from 1 to 3650.' } },
    'GET /users': { data: { data: [{ id: 3, name: 'Asha' }, { id: 7, name: 'Ravi' }] } },
    ...routes,
  });
  render(
    <InWorkspace module="samarth-reports" permissions={['reports.view']} params={params}>
      <SmReportsScreen />
    </InWorkspace>,
  );
  return server;
}

beforeEach(() => {
  saved.length = 0;
});

describe('report printing screen', () => {
  it('opens on a menu report with the menu title; another report gives its own label', async () => {
    const server = setup({ report: 'target-analysis', title: 'Target Analysis' });
    expect(await screen.findByText('Not computed by the development server.')).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('title').textContent).toBe('Target Analysis'));
    expect(server.callsTo('GET /samarth-reports/target-analysis')).toHaveLength(1);
    // The group of the selected report is open; another group opens in its place.
    expect(screen.getByRole('button', { name: 'Other reports' }).getAttribute('aria-expanded')).toBe('true');
    await userEvent.click(screen.getByRole('button', { name: 'Sale/Purchase Reports' }));
    expect(screen.getByRole('button', { name: 'Other reports' }).getAttribute('aria-expanded')).toBe('false');
    await userEvent.click(screen.getByRole('button', { name: 'Sales Register' }));
    await waitFor(() => expect(screen.getByTestId('title').textContent).toBe('Sales Register'));
  });

  it('without a report asks for one; an account report waits for Generate and sends no account', async () => {
    const server = setup();
    expect(await screen.findByText('Choose a report from the list (same groups as SM ▸ Report Printing).')).toBeTruthy();
    expect(screen.getByTestId('title').textContent).toBe('Report Printing');
    await userEvent.click(await screen.findByRole('button', { name: 'Books of Accounts' }));
    await userEvent.click(screen.getByRole('button', { name: 'Ledger' }));
    expect(screen.getByRole('combobox', { name: 'Account' })).toBeTruthy();
    expect(server.callsTo('GET /samarth-reports/ledger')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await waitFor(() => expect(server.callsTo('GET /samarth-reports/ledger')).toHaveLength(1));
    expect(server.callsTo('GET /samarth-reports/ledger')[0].params).not.toHaveProperty('account_id');
  });

  it('a result: totals line, graph of the top 15, hour-wise dialog, users sent, the files', async () => {
    const server = setup({ report: 'sales-register' });
    expect(await screen.findByText('Patient 1')).toBeTruthy();
    const footer = screen.getByText((_, el) => el?.classList.contains('sr-totals') ?? false);
    expect(footer.textContent).toBe('Net: 2,190.00bills: 20.00');

    await userEvent.click(screen.getByRole('button', { name: 'Graph' }));
    const graph = screen.getByRole('figure', { name: 'Net by Date (top 15)' });
    expect(graph.querySelectorAll('.sr-bar')).toHaveLength(15);
    expect(screen.getByRole('button', { name: 'Graph' }).getAttribute('aria-pressed')).toBe('true');

    await userEvent.click(screen.getByRole('button', { name: 'Hour-wise' }));
    const dialog = await screen.findByRole('dialog', { name: 'Hour-wise sales' });
    expect(within(dialog).getByText('9:00')).toBeTruthy();
    expect(within(dialog).getByText('09:58')).toBeTruthy();
    await userEvent.keyboard('{Escape}');

    await userEvent.selectOptions(await screen.findByRole('listbox', { name: /Users/ }), ['3', '7']);
    await userEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await waitFor(() => expect(server.callsTo('GET /samarth-reports/sales-register')).toHaveLength(2));
    expect(server.callsTo('GET /samarth-reports/sales-register')[1].params).toMatchObject({ users: [3, 7] });

    await userEvent.click(screen.getByRole('button', { name: 'Text' }));
    await userEvent.click(screen.getByRole('button', { name: 'HTML' }));
    expect(saved.map((s) => [s.name, s.type])).toEqual([
      ['sales-register.txt', 'text/plain;charset=utf-8'],
      ['sales-register.html', 'text/html;charset=utf-8'],
    ]);
    expect(await saved[0].text).toMatch(/^Demo Pharmacy\r\nSales Register\r\n/);
  });

  it('a failed generation is a toast and the shown result stays', async () => {
    const server = setup({ report: 'sales-register' });
    expect(await screen.findByText('Patient 1')).toBeTruthy();
    server.routes['GET /samarth-reports/sales-register'] = { status: 422, data: { message: 'The days must be a whole number from 1 to 3650.' } };
    await userEvent.click(screen.getByRole('button', { name: 'Generate' }));
    expect(await screen.findByText('The days must be a whole number from 1 to 3650.')).toBeTruthy();
    expect(screen.getByText('Patient 1')).toBeTruthy();
  });

  it('the server CSV is saved under the key whatever name the server gives', async () => {
    setup({ report: 'sales-register' }, {
      'GET /samarth-reports/sales-register': (call) =>
        (call.params as Record<string, unknown>)?.format === 'csv' ? { data: new Blob(['x']) } : { data: { data: REGISTER } },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Excel / CSV' }));
    await waitFor(() => expect(saved.map((s) => s.name)).toEqual(['sales-register.csv']));
  });
});
