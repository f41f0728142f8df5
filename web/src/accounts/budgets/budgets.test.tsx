import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiClient } from '../../core/http';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { budgetBody, budgetFor, budgetForCsv } from './budget-cells';
import BudgetsScreen from './BudgetsScreen';


const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

/** The screen over a list of `rows`, saving every new budget as #2. */
function mount(rows: object[]) {
  const server = fakeServer({
    'GET /budgets': { data: { data: rows, total: rows.length, last_page: 1 } },
    'POST /budgets': { status: 201, data: { data: { id: 2 } } },
  });
  const user = userEvent.setup();
  render(
    <InTab permissions={['accounts.view', 'accounts.voucher']}>
      <BudgetsScreen />
    </InTab>,
  );
  return { server, user };
}

describe('budgets', () => {
  it.each([
    [{ type: 'sales', user: null }, 'Whole shop', 'Whole shop'],
    [{ type: 'sales', user: { name: 'Chetan' } }, 'Chetan', 'Chetan'],
    [{ type: 'expense', account: null }, '-', ''],
    [{ type: 'expense', account: { name: 'Rent' } }, 'Rent', 'Rent'],
  ])('%j is for %j (exported %j)', (row, shown, csv) => {
    expect(budgetFor(row)).toBe(shown);
    expect(budgetForCsv(row)).toBe(csv);
  });

  it.each([
    [null, 0],
    ['', 0],
    ['abc', 0],
    ['1500.50', 1500.5],
  ])('amount %j is sent as %j', (amount, sent) => expect(budgetBody({ amount }).amount).toBe(sent));

  it.each([
    ['the Save button', true],
    ['Enter in the month field', false],
  ])('a blank amount by %s: sent as 0 %j', async (how, sent) => {
    const { server, user } = mount([]);
    await user.click(await screen.findByRole('button', { name: /New Budget/ }));
    const form = await screen.findByRole('dialog');
    await user.type(within(form).getByLabelText(/^Month/), '2027-05');
    if (how === 'the Save button') await user.click(within(form).getByRole('button', { name: /^Save/ }));
    else await user.type(within(form).getByLabelText(/^Month/), '{Enter}');
    if (sent) {
      await screen.findByText('Budget / target saved');
      expect(server.callsTo('POST /budgets')[0].body).toMatchObject({ month: '2027-05', amount: 0 });
    } else {
      expect(within(form).getByLabelText(/^Amount/)).toBeInvalid();
      expect(server.callsTo('POST /budgets')).toHaveLength(0);
    }
  });

  it('saves a blank amount as 0 with Ctrl+S, sorted by month from the start', async () => {
    const { server, user } = mount([{ id: 1, type: 'sales', month: '2027-04', amount: 50000, user: null }]);
    const row = (await screen.findByText('Whole shop')).closest('tr') as HTMLElement;
    expect(row).toHaveTextContent('Sales target');
    expect(server.callsTo('GET /budgets')[0].params).toMatchObject({ sort: 'month', dir: 'asc' });
    expect(screen.getByRole('button', { name: 'Target Analysis' })).toBeInTheDocument();
    await user.keyboard('{F3}');
    const form = await screen.findByRole('dialog');
    await user.type(within(form).getByLabelText(/^Month/), '2027-05');
    await user.keyboard('{Control>}s{/Control}');
    await screen.findByText('Budget / target saved');
    expect(server.callsTo('POST /budgets')[0].body).toMatchObject({ type: 'sales', month: '2027-05', amount: 0, user_id: null });
  });
});
