// Voucher entry against a fake Shop Server: the grid's keys, when saving is refused on the
// page, what a refusal of the server marks, and what a save keeps for the next voucher.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call, type Route } from '../../../test/fake-server';
import { InWorkspace } from '../../../test/workspace-tab';
import VoucherEntry, { NO_RIGHT_TEXT } from './VoucherEntry';


const ACCOUNTS = [
  { id: 1, code: 'CASH', name: 'Cash-in-hand' },
  { id: 2, code: 'BANK', name: 'Bank' },
  { id: 3, code: 'RENT', name: 'Rent' },
];
const CUSTOMERS = [{ id: 4, name: 'Ravi Kumar', phone: '98450 11111' }];

const byName = (rows: Array<{ name: string }>) => (call: Call) => {
  const search = String((call.params as { search?: string }).search ?? '').toLowerCase();
  return { data: { data: rows.filter((r) => r.name.toLowerCase().includes(search)) } };
};

function setup(routes: Record<string, Route> = {}, permissions = ['accounts.voucher'], params = {}) {
  localStorage.clear();
  const server = fakeServer({ 'GET /accounts': byName(ACCOUNTS), 'GET /customers': byName(CUSTOMERS), ...routes });
  const user = userEvent.setup();
  render(
    <InWorkspace module="voucher-entry" permissions={permissions} params={params}>
      <VoucherEntry />
    </InWorkspace>,
  );
  return { server, user };
}

type User = ReturnType<typeof userEvent.setup>;

async function pick(user: User, label: string, typed: string, option: string) {
  await user.click(screen.getByRole('combobox', { name: label }));
  await user.keyboard(typed);
  await waitFor(() => expect(within(screen.getByRole('listbox')).getAllByRole('option').map((o) => o.textContent?.trim())).toEqual([expect.stringContaining(option)]));
  await user.keyboard('{Enter}');
  await waitFor(() => expect((screen.getByRole('combobox', { name: label }) as HTMLInputElement).value).toBe(option));
}

const amountCell = (n: number, side: 'debit' | 'credit') => screen.getByRole('spinbutton', { name: `Line ${n} ${side}` }) as HTMLInputElement;
const lines = () => document.querySelectorAll('tr[data-testid^="journal-line-"]').length;
const saveButton = () => screen.getByRole('button', { name: /^Save/ }) as HTMLButtonElement;

async function journal(user: User) {
  await user.click(await screen.findByRole('tab', { name: 'Journal' }));
  await screen.findByText('Adjustment between any accounts. Debits must equal credits.');
  await waitFor(() => expect(screen.getByTestId('title').textContent).toBe('Journal voucher'));
}

afterEach(() => vi.restoreAllMocks());

describe('the journal grid', () => {
  it('a typed debit clears the credit; Enter on the last credit cell adds the balancing line', async () => {
    const { user } = setup();
    await journal(user);
    await user.type(amountCell(1, 'credit'), '40');
    await user.type(amountCell(1, 'debit'), '5');
    expect(amountCell(1, 'credit').value).toBe('');
    expect(amountCell(1, 'debit').value).toBe('5');

    await pick(user, 'Line 1 account', 'Cash', 'Cash-in-hand');
    await user.clear(amountCell(1, 'debit'));
    await user.type(amountCell(1, 'debit'), '1000');
    await pick(user, 'Line 2 account', 'Rent', 'Rent');
    await user.type(amountCell(2, 'credit'), '600');
    expect(screen.getByTestId('journal-difference').textContent).toBe('400.00 Dr excess');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(lines()).toBe(3));
    expect(amountCell(3, 'credit').value).toBe('400.00');
    expect(amountCell(3, 'debit').value).toBe('');
    await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('Line 3 account'));
    // The new line has no account yet: its amount blocks the save.
    expect(saveButton().disabled).toBe(true);
    await pick(user, 'Line 3 account', 'Bank', 'Bank');
    expect(screen.getByTestId('journal-difference').textContent).toBe('Balanced');
    expect(saveButton().disabled).toBe(false);
  });

  it('a refusal of line 2 marks it and keeps every line; a negative amount blocks the save', async () => {
    const { server, user } = setup({
      'POST /vouchers': { status: 422, data: { message: 'Invalid.', errors: { 'lines.1.account_id': ['Contra lines must be cash-in-hand or bank.'] } } },
    });
    await journal(user);
    await pick(user, 'Line 1 account', 'Cash', 'Cash-in-hand');
    await user.type(amountCell(1, 'debit'), '500');
    await pick(user, 'Line 2 account', 'Rent', 'Rent');
    await user.type(amountCell(2, 'credit'), '500');
    expect(screen.getByTestId('journal-difference').textContent).toBe('Balanced');

    // -5 on a third line: the cell is invalid and the voucher cannot go.
    await user.click(screen.getByRole('button', { name: /Add line/ }));
    await user.type(amountCell(3, 'credit'), '-5');
    expect(amountCell(3, 'credit').getAttribute('aria-invalid')).toBe('true');
    expect(saveButton().disabled).toBe(true);
    await user.keyboard('{Control>}s{/Control}');
    expect(server.callsTo('POST /vouchers')).toHaveLength(0);
    await user.clear(amountCell(3, 'credit'));

    await user.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(server.callsTo('POST /vouchers')).toHaveLength(1));
    expect(server.callsTo('POST /vouchers')[0].body).toMatchObject({
      type: 'journal',
      lines: [
        { account_id: 1, debit: 500, credit: 0 },
        { account_id: 3, debit: 0, credit: 500 },
      ],
    });
    const line2 = screen.getByTestId('journal-line-2');
    expect(await within(line2).findByText('Contra lines must be cash-in-hand or bank.')).toBeTruthy();
    expect(within(line2).getByRole('combobox').closest('td')?.className).toContain('has-error');
    expect(lines()).toBe(3);
    expect(amountCell(1, 'debit').value).toBe('500');
    expect(amountCell(2, 'credit').value).toBe('500');
  });
});

describe('receipts', () => {
  it('Ctrl+S, Ctrl+Enter and Enter do nothing while the receipt has no customer or amount', async () => {
    const { server, user } = setup({ 'POST /vouchers': { data: { data: { voucher_no: 'RCT-1', voucher_type: 'receipt', total: 1 } } } });
    const amount = await screen.findByRole('spinbutton', { name: 'Amount' });
    await user.type(amount, '0');
    await user.keyboard('{Enter}{Control>}s{/Control}{Control>}{Enter}{/Control}');
    await pick(user, 'Customer', 'Ravi', 'Ravi Kumar');
    await user.click(amount);
    await user.keyboard('{Enter}{Control>}s{/Control}');
    await act(async () => {});
    expect(server.callsTo('POST /vouchers')).toHaveLength(0);
    expect(saveButton().disabled).toBe(true);
  });

  it('a save shows the banner and keeps date, type, party and mode for the next voucher', async () => {
    const { server, user } = setup({ 'POST /vouchers': { status: 201, data: { data: { voucher_no: 'RCT-7', voucher_type: 'receipt', total: '1500.00' } } } });
    await pick(user, 'Customer', 'Ravi', 'Ravi Kumar');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Mode' }), 'upi');
    await user.type(screen.getByRole('textbox', { name: 'Reference' }), 'UTR 55');
    await user.type(screen.getByRole('spinbutton', { name: 'Amount' }), '1500{Enter}');
    expect(await screen.findByText('Saved Receipt voucher RCT-7 for 1,500.00.')).toBeTruthy();
    expect(server.callsTo('POST /vouchers')[0].body).toEqual({
      type: 'receipt',
      date: (screen.getByLabelText('Date') as HTMLInputElement).value,
      party_type: 'customer',
      party_id: 4,
      amount: 1500,
      mode: 'upi',
      reference: 'UTR 55',
      narration: null,
    });
    expect((screen.getByRole('spinbutton', { name: 'Amount' }) as HTMLInputElement).value).toBe('');
    expect((screen.getByRole('textbox', { name: 'Reference' }) as HTMLInputElement).value).toBe('');
    expect((screen.getByRole('combobox', { name: 'Customer' }) as HTMLInputElement).value).toBe('Ravi Kumar');
    expect((screen.getByRole('combobox', { name: 'Mode' }) as HTMLSelectElement).value).toBe('upi');
    expect(screen.getByRole('tab', { name: 'Receipt' }).getAttribute('aria-selected')).toBe('true');
  });

  it('opens a payment for a supplier given by the tab', async () => {
    setup({ 'GET /suppliers': { data: { data: [] } } }, ['accounts.voucher'], { partyType: 'supplier', partyId: 9, partyName: 'Apex Pharma' });
    await waitFor(() => expect(screen.getByTestId('title').textContent).toBe('Payment voucher'));
    expect((screen.getByRole('combobox', { name: 'Supplier' }) as HTMLInputElement).value).toBe('Apex Pharma');
  });

  it('without the right to post, warns and cannot save', async () => {
    setup({}, ['accounts.view']);
    expect(await screen.findByText(NO_RIGHT_TEXT)).toBeTruthy();
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Amount' }), { target: { value: '10' } });
    expect(saveButton().disabled).toBe(true);
  });
});
