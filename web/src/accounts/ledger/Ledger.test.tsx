// The ledger against a fake Shop Server: the statement and its sums, the source documents a
// line opens, each sub-tab's own party, and what the tab parameters choose.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Call, type Route } from '../../../test/fake-server';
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
    expect(Object.keys(call.params as object).sort()).toEqual(['from', 'to']);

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
