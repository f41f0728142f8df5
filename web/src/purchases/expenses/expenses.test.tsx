import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import type { TdsBill } from '../../core/records';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { canPostTds, expenseTotalsText, rateForSupplier, tdsTotals, tdsTotalsText } from './expense-rules';
import { GeneralPurchaseDialog } from './GeneralPurchaseScreen';
import { TdsDialog } from './TdsPurchaseScreen';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const bill = (id: number, taxable: number): TdsBill => ({
  id,
  entry_no: `PUR-${id}`,
  invoice_no: `INV-${id}`,
  invoice_date: '2027-01-10',
  taxable_amount: taxable,
  net_amount: taxable * 1.12,
  tds_amount: 0,
  balance: taxable * 1.12,
});

describe('expense and TDS arithmetic', () => {
  it.each([
    ['1000', 18, 'GST ₹180.00 · Total ₹1,180.00'],
    ['1000', 0, 'GST ₹0.00 · Total ₹1,000.00'],
    ['', 18, 'GST ₹0.00 · Total ₹0.00'],
  ])('%s at %s %%: %s', (amount, rate, text) => {
    expect(expenseTotalsText(amount, rate)).toBe(text);
  });

  it('bases TDS on the ticked bills only: 50,000.00 + 25,000.55 at 0.1 %', () => {
    const bills = [bill(1, 50000), bill(2, 25000.55), bill(3, 999)];
    const { base, tds } = tdsTotals(bills, new Set([1, 2]), '0.1');
    expect(tdsTotalsText(base, tds)).toBe('Base ₹75,000.55 · TDS ₹75.00');
  });

  it.each([
    ['0', false],
    ['abc', false],
    ['', false],
    ['0.1', true],
  ])('TDS %% "%s" allows posting: %s', (pct, ok) => {
    const { tds } = tdsTotals([bill(1, 50000)], new Set([1]), pct);
    expect(canPostTds(1, tds)).toBe(ok);
  });

  it.each([
    [0, '0.5', '0.5'],
    [null, '0.5', '0.5'],
    [undefined, '0.5', '0.5'],
    [1, '0.1', '1'],
    ['0.10', '2', '0.1'],
    [0.1, '2', '0.1'],
  ])('a supplier rate of %s over a typed %s gives %s', (rate, typed, shown) => {
    expect(rateForSupplier(rate, typed)).toBe(shown);
  });
});

describe('TDS form', () => {
  it('takes the supplier rate, clears ticks on a new supplier and posts the ticked bills', async () => {
    const user = userEvent.setup();
    const server = fakeServer({
      'GET /suppliers': {
        data: {
          data: [
            { id: 3, name: 'Pune Pharma', tds_percent: 1 },
            { id: 4, name: 'Western Medical', tds_percent: 0 },
          ],
        },
      },
      'GET /tds-entries/bills': (call) => ({
        data: { data: (call.params as { supplier_id: number }).supplier_id === 3 ? [bill(11, 50000), bill(12, 25000.55)] : [bill(21, 100)] },
      }),
      'POST /tds-entries': { status: 201, data: { data: { id: 1 } } },
    });
    const saved = vi.fn();
    render(
      <InTab permissions={['accounts.voucher']}>
        <TdsDialog onClose={() => undefined} onSaved={saved} />
      </InTab>,
    );
    await user.type(screen.getByLabelText('Supplier'), 'Pu');
    await user.click(await screen.findByRole('option', { name: /Pune Pharma/ }));
    expect(screen.getByLabelText('TDS %')).toHaveValue('1');
    await user.click(await screen.findByLabelText('Tick PUR-11'));
    await user.click(screen.getByLabelText('Tick PUR-12'));
    expect(screen.getByText('Base ₹75,000.55 · TDS ₹750.01')).toBeInTheDocument();
    // Another supplier without a rate keeps "1" and clears the ticks.
    await user.clear(screen.getByLabelText('Supplier'));
    await user.type(screen.getByLabelText('Supplier'), 'We');
    await user.click(await screen.findByRole('option', { name: /Western/ }));
    expect(screen.getByLabelText('TDS %')).toHaveValue('1');
    await user.click(await screen.findByLabelText('Tick PUR-21'));
    expect(screen.getByText('Base ₹100.00 · TDS ₹1.00')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Post TDS' }));
    await waitFor(() => expect(saved).toHaveBeenCalled());
    expect(server.callsTo('POST /tds-entries')[0].body).toMatchObject({ supplier_id: 4, purchase_ids: [21], tds_percent: 1, section: '194Q' });
    expect(await screen.findByText('TDS entry posted')).toBeInTheDocument();
  });
});

describe('general purchase form', () => {
  it('shows the totals as typed and keeps the values on a refusal', async () => {
    const user = userEvent.setup();
    fakeServer({
      'POST /general-purchases': { status: 422, data: { message: 'x', errors: { expense_account_id: ['Choose an expense head.'] } } },
    });
    render(
      <InTab permissions={['purchase.create']}>
        <GeneralPurchaseDialog onClose={() => undefined} onSaved={() => undefined} />
      </InTab>,
    );
    await user.type(screen.getByLabelText('Amount before GST (₹)'), '1000');
    expect(screen.getByText('GST ₹180.00 · Total ₹1,180.00')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Save/ }));
    expect(await screen.findByText('Choose an expense head.')).toBeInTheDocument();
    expect(screen.getByLabelText('Amount before GST (₹)')).toHaveValue('1000');
  });
});
