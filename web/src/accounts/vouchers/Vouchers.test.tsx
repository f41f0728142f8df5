// The voucher list against a fake Shop Server: its filters, one voucher's lines, and the
// voucher entry it opens.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InWorkspace, openedTabs } from '../../../test/workspace-tab';
import Vouchers from './Vouchers';

const VOUCHER = {
  id: 5,
  voucher_no: 'RCT-3',
  voucher_type: 'receipt',
  entry_date: '2026-12-10',
  narration: 'Part payment',
  total: 1500,
  is_reversed: true,
  lines: [
    { id: 1, account_id: 1, account: { name: 'Cash-in-hand', code: 'A110' }, narration: null, debit: 1500, credit: 0 },
    { id: 2, account_id: 88, account: null, narration: 'Ravi', debit: 0, credit: 1500 },
  ],
};

describe('voucher list', () => {
  it('shows a voucher with its lines; a sale filter opens voucher entry without a type', async () => {
    localStorage.clear();
    const server = fakeServer({
      'GET /vouchers': { data: { data: [VOUCHER], total: 1, last_page: 1 } },
      'GET /vouchers/5': { data: { data: VOUCHER } },
    });
    const user = userEvent.setup();
    render(
      <InWorkspace module="vouchers" permissions={['accounts.view', 'accounts.voucher']}>
        <Vouchers />
      </InWorkspace>,
    );
    const row = (await screen.findByText('RCT-3')).closest('tr') as HTMLElement;
    expect(row.className).toContain('row-muted');
    expect(within(row).getByText('reversed')).toBeTruthy();
    await user.click(within(row).getByRole('button', { name: 'View (Enter)' }));
    const dialog = await screen.findByRole('dialog', { name: 'Receipt voucher RCT-3' });
    expect(within(dialog).getByText('#88')).toBeTruthy();
    expect(within(dialog).getByText('A110')).toBeTruthy();
    expect(within(dialog).getAllByText('1,500.00').length).toBeGreaterThanOrEqual(3);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    await user.selectOptions(screen.getByRole('combobox', { name: 'Type' }), 'sale');
    await waitFor(() => expect(server.callsTo('GET /vouchers').at(-1)?.params).toMatchObject({ type: 'sale', page: 1 }));
    await user.click(screen.getByRole('button', { name: /New voucher/ }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Type' }), 'contra');
    await user.click(screen.getByRole('button', { name: /New voucher/ }));
    await waitFor(() => expect(openedTabs(screen.getByTestId('tabs').textContent)).toEqual([['voucher-entry', {}], ['voucher-entry', { type: 'contra' }]]));
  });
});
