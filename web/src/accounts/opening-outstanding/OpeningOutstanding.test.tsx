// Opening outstanding against a fake Shop Server: the side a tab opens on, the bill form's
// "Save & next", a refused amount, and the delete confirmation.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import OpeningOutstanding from './OpeningOutstanding';
import { EMPTY_BILL, billBody, sideFromParams } from './opening-outstanding';

const RIGHTS = ['accounts.voucher'];
const BILL = { id: 5, bill_type: 'purchase', party_id: 3, party_name: 'Zenith Pharma', bill_no: 'Z-9', bill_date: '2026-03-01', due_date: null, amount: 1200, paid_amount: 0, remarks: null };

function setup(routes: Record<string, Route> = {}, params: Record<string, unknown> = {}) {
  const server = fakeServer({
    'GET /opening-bills': { data: { data: [BILL], total: 1, last_page: 1 } },
    'GET /suppliers': { data: { data: [{ id: 3, name: 'Zenith Pharma' }] } },
    'GET /customers': { data: { data: [{ id: 8, name: 'Meena Iyer' }] } },
    'POST /opening-bills': { status: 201, data: { data: BILL } },
    ...routes,
  });
  const tree = (p: Record<string, unknown>, nonce: number) => (
    <InTab permissions={RIGHTS} tab={{ params: p, nonce, moduleKey: 'opening-outstanding' }}>
      <OpeningOutstanding />
    </InTab>
  );
  const view = render(tree(params, 1));
  return { server, reopen: (p: Record<string, unknown>, nonce: number) => view.rerender(tree(p, nonce)) };
}

const lastList = (server: ReturnType<typeof fakeServer>) => server.callsTo('GET /opening-bills').at(-1)?.params as Record<string, unknown>;

describe('opening outstanding', () => {
  it('opens on purchase by default; the sales side titles its column and picks from /customers; type applies on every nonce', async () => {
    expect(sideFromParams({})).toBe('purchase');
    expect(sideFromParams({ type: 'credit_note' })).toBe('purchase');
    const { server, reopen } = setup();
    expect(await screen.findByRole('heading', { name: 'Opening Outstanding Purchase' })).toBeTruthy();
    expect(screen.getByRole('columnheader', { name: 'Supplier' })).toBeTruthy();
    expect(lastList(server)).toMatchObject({ type: 'purchase' });

    reopen({ type: 'sales' }, 2);
    expect(await screen.findByRole('heading', { name: 'Opening Outstanding Sales' })).toBeTruthy();
    expect(screen.getByRole('columnheader', { name: 'Patient / Customer' })).toBeTruthy();
    await waitFor(() => expect(lastList(server)).toMatchObject({ type: 'sales' }));

    // The user moves to purchase; the same parameter opened again brings sales back.
    await userEvent.click(screen.getByRole('tab', { name: 'Purchase (payable)' }));
    expect(await screen.findByRole('heading', { name: 'Opening Outstanding Purchase' })).toBeTruthy();
    reopen({ type: 'sales' }, 3);
    expect(await screen.findByRole('heading', { name: 'Opening Outstanding Sales' })).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: /Add bill/ }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Opening outstanding sales bill')).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('combobox', { name: 'Customer' }));
    expect(await within(dialog).findByRole('option', { name: /Meena Iyer/ })).toBeTruthy();
    expect(server.callsTo('GET /suppliers')).toHaveLength(0);
  });

  it('"Save & next" three times keeps the supplier and clears the bill; "Close" refreshes the list', async () => {
    const { server } = setup();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: /Add bill/ }));
    const dialog = await screen.findByRole('dialog');
    await user.click(within(dialog).getByRole('combobox', { name: 'Supplier' }));
    await user.click(await within(dialog).findByRole('option', { name: /Zenith Pharma/ }));
    const box = (name: string) => within(dialog).getByLabelText(name) as HTMLInputElement;
    for (const [no, amount] of [['A-1', '1,20,000'], ['A-2', '500'], ['A-3', ' 75.50 ']]) {
      await user.type(box('Bill no'), no);
      await user.type(box('Bill date'), '2026-03-15');
      await user.type(box('Due date'), '2026-04-15');
      await user.type(box('Outstanding (₹)'), amount);
      await user.type(box('Remarks'), 'old');
      await user.click(within(dialog).getByRole('button', { name: 'Save & next' }));
      await waitFor(() => expect(box('Bill no').value).toBe(''));
      for (const name of ['Bill date', 'Due date', 'Outstanding (₹)', 'Remarks']) expect(box(name).value).toBe('');
      expect((within(dialog).getByRole('combobox', { name: 'Supplier' }) as HTMLInputElement).value).toBe('Zenith Pharma');
    }
    expect(server.callsTo('POST /opening-bills').map((c) => c.body)).toEqual([
      { bill_type: 'purchase', party_id: 3, bill_no: 'A-1', bill_date: '2026-03-15', due_date: '2026-04-15', amount: 120000, remarks: 'old' },
      { bill_type: 'purchase', party_id: 3, bill_no: 'A-2', bill_date: '2026-03-15', due_date: '2026-04-15', amount: 500, remarks: 'old' },
      { bill_type: 'purchase', party_id: 3, bill_no: 'A-3', bill_date: '2026-03-15', due_date: '2026-04-15', amount: 75.5, remarks: 'old' },
    ]);
    const lists = server.callsTo('GET /opening-bills').length;
    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(server.callsTo('GET /opening-bills').length).toBeGreaterThan(lists));
  });

  it('an amount that is no amount is refused under the field and nothing is sent; a refused save keeps every value', async () => {
    expect(billBody('purchase', { ...EMPTY_BILL, party_id: 3, amount: '12,00' })).toEqual({ errors: { amount: 'Enter an amount' } });
    const { server } = setup({ 'POST /opening-bills': { status: 422, data: { message: 'The bill number field is required.', errors: { bill_no: ['The bill number field is required.'] } } } });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: /Add bill/ }));
    const dialog = await screen.findByRole('dialog');
    const amount = within(dialog).getByLabelText('Outstanding (₹)') as HTMLInputElement;
    await user.type(amount, '0');
    await user.click(within(dialog).getByRole('button', { name: /^Save(?! &)/ }));
    expect(await within(dialog).findByText('Enter an amount')).toBeTruthy();
    expect(server.callsTo('POST /opening-bills')).toHaveLength(0);

    await user.clear(amount);
    await user.type(amount, '1,200');
    await user.type(within(dialog).getByLabelText('Remarks'), 'kept');
    await user.click(within(dialog).getByRole('button', { name: /^Save(?! &)/ }));
    expect(await screen.findByText('The bill number field is required.')).toBeTruthy();
    expect(server.callsTo('POST /opening-bills')[0].body).toMatchObject({ amount: 1200 });
    expect(amount.value).toBe('1,200');
    expect((within(dialog).getByLabelText('Remarks') as HTMLInputElement).value).toBe('kept');
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('deleting asks as a danger confirmation and then deletes', async () => {
    const { server } = setup({ 'DELETE /opening-bills/5': { data: { message: 'Deleted.' } } });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Delete' }));
    const confirm = await screen.findByRole('dialog');
    expect(confirm).toHaveTextContent('Delete opening bill Z-9?');
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(server.callsTo('DELETE /opening-bills/5')).toHaveLength(1));
  });
});
