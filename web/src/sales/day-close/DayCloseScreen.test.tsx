// The day close against a fake Shop Server: closing with nothing counted, the rights, the
// reopened day, the arrows of the recent closings.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import DayCloseScreen from './DayCloseScreen';
import type { DayCloseView, DayClosing, DaySummary } from './day-close';


const DATE = '2027-01-16';
const SUMMARY: DaySummary = {
  sales: { bills: 3, net: 1200, taxable: 1071.43, tax: 128.57, discount: 0, credit: 0, cancelled: 1, flagship_bills: 2, by_mode: { cash: { count: 3, amount: 1200 } } },
  returns: [],
  vouchers: {},
  purchases: { bills: 0, net: 0, paid: 0 },
  cash: { opening: 8800, in: 1200, out: 0, expected: 10000 },
};
const CLOSING: DayClosing = {
  id: 4,
  business_date: '2027-01-15',
  status: 'closed',
  opening_cash: 0,
  cash_in: 0,
  cash_out: 0,
  expected_cash: 8800,
  counted_cash: 8800.004,
  difference: 0.004,
  denominations: [],
  notes: null,
  closer: { name: 'Asha Rao' },
  closed_at: '2027-01-15T18:00:00Z',
  reopen_reason: null,
  reopened_at: null,
};

function view(over: Partial<DayCloseView> = {}): DayCloseView {
  return { date: DATE, summary: SUMMARY, closing: null, last_closed_date: '2027-01-15', ...over };
}

function setup(permissions: string[], routes: Record<string, Route> = {}, dayView: DayCloseView = view()) {
  const server = fakeServer({
    'GET /day-close': (call) => {
      const date = (call.params as { date?: string }).date;
      return { data: { data: date === '2027-01-15' ? view({ date, closing: CLOSING }) : { ...dayView, date } } };
    },
    'GET /day-closings': { data: { data: [CLOSING] } },
    ...routes,
  });
  render(
    <InTab permissions={permissions} tab={{ moduleKey: 'day-close', params: { date: DATE } }}>
      <DayCloseScreen />
    </InTab>,
  );
  return server;
}

describe('closing the day', () => {
  it('with nothing counted asks for ₹ 0 first, then sends counted cash 0 without denominations', async () => {
    const user = userEvent.setup();
    const server = setup(['dayclose.close'], { 'POST /day-close': { status: 201, data: { data: CLOSING } } });
    await user.click(await screen.findByRole('button', { name: /Close day/ }));
    const first = await screen.findByRole('dialog');
    expect(within(first).getByText('No cash has been counted. Close the day with counted cash ₹ 0.00?')).toBeInTheDocument();
    await user.click(within(first).getByRole('button', { name: 'Close with ₹ 0' }));
    const second = await screen.findByText(/^Close 16\/01\/2027 with counted cash ₹ 0.00/);
    expect(second).toHaveTextContent('(expected ₹ 10,000.00, difference -₹ 10,000.00)?');
    expect(screen.getByText(/as cash shortage \(expense\)\./)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Close day' }));
    await waitFor(() => expect(server.callsTo('POST /day-close')).toHaveLength(1));
    expect(server.callsTo('POST /day-close')[0].body).toEqual({ date: DATE, notes: null, counted_cash: 0 });
  });

  it('notes mode: the difference box tallies 10,000.00 against 10,000', async () => {
    const user = userEvent.setup();
    setup(['dayclose.close']);
    await user.type(await screen.findByLabelText('Count of ₹2000'), '5');
    expect(screen.getByTestId('day-difference')).toHaveTextContent('Cash tallies');
    await user.type(screen.getByLabelText('Count of ₹1'), '3.7');
    expect(screen.getByLabelText('Count of ₹1')).toHaveValue(3);
    expect(screen.getByTestId('day-difference')).toHaveTextContent('Cash excess');
  });

  it('a viewer sees the permission line; Ctrl+Enter does nothing', async () => {
    const user = userEvent.setup();
    const server = setup(['accounts.view']);
    expect(
      await screen.findByText('You can view this day; closing needs the “dayclose.close” permission.'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Close day/ })).toBeNull();
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(server.callsTo('POST /day-close')).toHaveLength(0);
  });

  it('a reopened day warns with the reason and offers the form again', async () => {
    setup(['dayclose.close'], {}, view({ closing: { ...CLOSING, business_date: DATE, status: 'reopened', reopen_reason: 'late bill', reopened_at: '2027-01-16T19:00:00Z' } }));
    const warning = await screen.findByText(/^Reopened .* - late bill\. Count again and close\.$/);
    expect(warning).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Close day/ })).toBeInTheDocument();
  });

  it('an empty returns list shows the Returns row with 0; flagship bills are named apart', async () => {
    setup(['accounts.view']);
    const row = (await screen.findByText('Returns')).closest('tr') as HTMLElement;
    expect(row).toHaveTextContent('0');
    expect(screen.getByText('2 flagship bill(s) - not counted in sales.')).toBeInTheDocument();
  });
});

describe('a closed day', () => {
  it('shows a stored 0.004 as tallied, and Reopen only to those who may', async () => {
    const user = userEvent.setup();
    setup(['dayclose.close', 'dayclose.reopen']);
    const recent = await screen.findByText('15/01/2027');
    await user.click(recent);
    expect(await screen.findByText(/\(tallied\)/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Reopen day/ })).toBeInTheDocument();
  });

  it('moving onto a recent closing shows that day and drops what was typed', async () => {
    const user = userEvent.setup();
    setup(['dayclose.close']);
    await user.type(await screen.findByLabelText('Count of ₹500'), '4');
    const row = (await screen.findByText('15/01/2027')).closest('tr') as HTMLElement;
    await user.click(row);
    expect(await screen.findByText(/\(tallied\)/)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Business date (F2)'), { target: { value: DATE } });
    expect(await screen.findByLabelText('Count of ₹500')).toHaveValue(null);
  });
});

