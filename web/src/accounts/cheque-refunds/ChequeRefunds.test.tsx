// Cheque refunds against a fake Shop Server: the cancel prompt, a cancelled row, the CSV
// cell and a new entry with a grouped amount.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as csv from '../../kit/files/csv';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import ChequeRefunds from './ChequeRefunds';

const ACTIVE = { id: 1, entry_no: 'CHQ-00001', entry_date: '2026-12-01', customer_id: 4, customer: { name: 'Meena Iyer' }, cheque_no: '000777', cheque_date: '2026-12-01', bank_name: 'State Bank', amount: 1200, remarks: null, status: 'active' };
const CANCELLED = { ...ACTIVE, id: 2, entry_no: 'CHQ-00002', status: 'cancelled' };

function setup(routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /cheque-refunds': { data: { data: [ACTIVE, CANCELLED], total: 2, last_page: 1 } },
    'GET /customers': { data: { data: [{ id: 4, name: 'Meena Iyer' }] } },
    ...routes,
  });
  render(
    <InTab permissions={['accounts.voucher']} tab={{ moduleKey: 'cheque-refunds' }}>
      <ChequeRefunds />
    </InTab>,
  );
  return server;
}

const rowOf = async (entry: string) => (await screen.findByText(entry)).closest('tr') as HTMLElement;

afterEach(() => vi.restoreAllMocks());

describe('cheque refunds', () => {
  it('a cancelled row is muted with the red badge and no cancel button; the CSV holds its status', async () => {
    const saved = vi.spyOn(csv, 'downloadCsv').mockImplementation(() => undefined);
    setup();
    const cancelled = await rowOf('CHQ-00002');
    expect(cancelled.className).toContain('row-muted');
    expect(within(cancelled).getByText('cancelled').className).toMatch(/red/);
    expect(within(cancelled).queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(within(await rowOf('CHQ-00001')).getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(screen.queryByRole('searchbox')).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: /CSV/i }));
    await waitFor(() => expect(saved).toHaveBeenCalled());
    const [name, , rows] = saved.mock.calls[0];
    expect(name).toBe('cheque-refunds.csv');
    expect(rows.map((r) => r.at(-1))).toEqual(['active', 'cancelled']);
  });

  it('the prompt refuses an empty reason; Cancel sends nothing; a reason is posted without a toast', async () => {
    const server = setup({ 'POST /cheque-refunds/1/cancel': { data: { data: { ...ACTIVE, status: 'cancelled' } } } });
    const user = userEvent.setup();
    await user.click(within(await rowOf('CHQ-00001')).getByRole('button', { name: 'Cancel' }));
    let prompt = await screen.findByRole('dialog');
    expect(prompt).toHaveTextContent('Cancel CHQ-00001');
    expect(prompt).toHaveTextContent('Reason for cancelling?');
    await user.click(within(prompt).getByRole('button', { name: 'OK' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    await user.click(within(prompt).getByRole('button', { name: /Cancel/ }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(server.callsTo('POST /cheque-refunds/1/cancel')).toHaveLength(0);

    await user.click(within(await rowOf('CHQ-00001')).getByRole('button', { name: 'Cancel' }));
    prompt = await screen.findByRole('dialog');
    await user.type(within(prompt).getByRole('textbox'), 'Cheque bounced');
    await user.click(within(prompt).getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(server.callsTo('POST /cheque-refunds/1/cancel').map((c) => c.body)).toEqual([{ reason: 'Cheque bounced' }]));
    await waitFor(() => expect(server.callsTo('GET /cheque-refunds').length).toBeGreaterThan(1));
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('a new entry sends the grouped amount as a number, says "Saved" and closes; a refused amount sends nothing', async () => {
    const server = setup({ 'POST /cheque-refunds': { status: 201, data: { data: ACTIVE } } });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /New/ }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Cheque paid back to mediclaim patient')).toBeTruthy();
    await user.click(within(dialog).getByRole('combobox', { name: 'Patient' }));
    await user.click(await within(dialog).findByRole('option', { name: /Meena Iyer/ }));
    await user.type(within(dialog).getByLabelText('Amount (₹)'), 'abc');
    await user.click(within(dialog).getByRole('button', { name: /^Save/ }));
    expect(await within(dialog).findByText('Enter an amount')).toBeTruthy();
    expect(server.callsTo('POST /cheque-refunds')).toHaveLength(0);

    await user.clear(within(dialog).getByLabelText('Amount (₹)'));
    await user.type(within(dialog).getByLabelText('Amount (₹)'), '1,200');
    await user.type(within(dialog).getByLabelText('Cheque no'), '000777');
    await user.click(within(dialog).getByRole('button', { name: /^Save/ }));
    expect(await screen.findByText('Saved')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(server.callsTo('POST /cheque-refunds')[0].body).toMatchObject({
      customer_id: 4,
      customer: 'Meena Iyer',
      amount: 1200,
      cheque_no: '000777',
      bank_name: null,
      remarks: null,
    });
  });
});
