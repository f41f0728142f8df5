// The chart of accounts against a fake Shop Server: the first-500 warning, which rows open a
// ledger, and a new account.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InWorkspace, openedTabs } from '../../../test/workspace-tab';
import ChartOfAccounts from './ChartOfAccounts';

const ACCOUNTS = [
  { id: 1, code: 'A100', name: 'Current assets', type: 'asset', is_group: true, is_active: true, opening_balance: 0 },
  { id: 2, code: 'A110', name: 'Cash-in-hand', type: 'asset', parent_id: 1, is_group: false, is_active: true, opening_balance: 2500, system_key: 'cash' },
  { id: 3, code: 'E500', name: 'Old rent', type: 'expense', parent_id: 77, is_group: false, is_active: false, opening_balance: -2500 },
];

function setup(routes: Record<string, Route> = {}) {
  localStorage.clear();
  const server = fakeServer({ 'GET /accounts': { data: { data: ACCOUNTS, total: 3, last_page: 1 } }, ...routes });
  render(
    <InWorkspace module="accounts" permissions={['accounts.view', 'accounts.voucher']}>
      <ChartOfAccounts />
    </InWorkspace>,
  );
  return server;
}

const tabs = () => openedTabs(screen.getByTestId('tabs').textContent);

describe('chart of accounts', () => {
  it('a group row opens nothing, an inactive account its ledger; openings read Dr and Cr', async () => {
    const server = setup();
    expect(await screen.findByText('3 accounts')).toBeTruthy();
    expect(server.callsTo('GET /accounts')[0].params).toEqual({ per_page: 500 });
    const group = screen.getByText('Current assets', { selector: 'strong' }).closest('tr') as HTMLElement;
    expect(group.className).toContain('row-group');
    expect(within(group).queryByRole('button', { name: 'Ledger (F5)' })).toBeNull();
    fireEvent.doubleClick(group);
    const inactive = screen.getByText('Old rent').closest('tr') as HTMLElement;
    expect(inactive.className).toContain('row-muted');
    expect(within(inactive).getByText('#77')).toBeTruthy();
    expect(within(inactive).getByText('2,500.00 Cr').className).toContain('cr');
    expect(within(screen.getByText('Cash-in-hand').closest('tr') as HTMLElement).getByText('Current assets')).toBeTruthy();
    expect(tabs()).toEqual([]);
    fireEvent.doubleClick(inactive);
    await waitFor(() => expect(tabs()).toEqual([['ledger', { accountId: 3, accountName: 'Old rent' }]]));
  });

  it('warns when the answer holds only the first 500 accounts; the party tick asks for them', async () => {
    const many = Array.from({ length: 500 }, (_, i) => ({ id: i + 10, code: `X${i}`, name: `Account ${i}`, type: 'asset' }));
    const server = setup({ 'GET /accounts': { data: { data: many, total: 620, last_page: 2 } } });
    expect(await screen.findByText('Showing the first 500 accounts - refine the search.')).toBeTruthy();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Include party ledgers' }));
    await waitFor(() => expect(server.callsTo('GET /accounts').at(-1)?.params).toEqual({ per_page: 500, include_parties: 1 }));
    await userEvent.click(screen.getByRole('tab', { name: 'Expense' }));
    await waitFor(() => expect(server.callsTo('GET /accounts').at(-1)?.params).toMatchObject({ type: 'expense' }));
  });

  it('Ctrl+N opens the new-account form; a taken code shows under "Code"', async () => {
    const server = setup({
      'POST /accounts': { status: 422, data: { message: 'Invalid.', errors: { code: ['The code has already been taken.'] } } },
    });
    await screen.findByText('3 accounts');
    const user = userEvent.setup();
    await user.keyboard('{Control>}n{/Control}');
    const dialog = await screen.findByRole('dialog', { name: 'New Account' });
    await user.type(within(dialog).getByRole('textbox', { name: /Code/ }), 'A110');
    await user.type(within(dialog).getByRole('textbox', { name: /Account name/ }), 'Petty cash');
    await user.keyboard('{Control>}s{/Control}');
    expect(await within(dialog).findByText('The code has already been taken.')).toBeTruthy();
    expect(server.callsTo('POST /accounts')[0].body).toMatchObject({ code: 'A110', name: 'Petty cash', type: 'expense', opening_balance: 0 });
  });
});
