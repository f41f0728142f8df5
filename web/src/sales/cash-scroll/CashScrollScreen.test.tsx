// The cash scroll against a fake Shop Server: which shift is on view and what it offers,
// the deposit opened by the tab parameter, one request per double click, the count.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import CashScrollScreen from './CashScrollScreen';
import type { Shift, ShiftBill } from './cash-scroll';


const OPEN: Shift = {
  id: 7,
  shift_no: 3,
  business_date: '2027-01-15',
  counter_name: null,
  status: 'open',
  opened_at: '2027-01-15T04:00:00Z',
  closed_at: null,
  opening_cash: 1000,
  counted_cash: null,
  difference: null,
};
const EARLIER: Shift = { ...OPEN, id: 5, shift_no: 2, status: 'closed', closed_at: '2027-01-14T12:00:00Z', counted_cash: 900, difference: -5 };
const BILL: ShiftBill = {
  id: 41,
  bill_no: 'A-0041',
  amount: 250,
  mode: 'Cash',
  modes: ['cash'],
  digital_mode: 'PhonePe',
  user_name: 'Chetan',
  time: '10:00',
  patient_name: null,
  doctor_name: null,
  cd_percent: 0,
  home_delivery: true,
  delivery_man: 'Sonu',
  margin: null,
  status: 'final',
  returned: 0,
};
const DETAILS = {
  shift: OPEN,
  bills: { count: 1, amount: 250, credit_bills: 0, home_delivery: 1, cancelled: 0 },
  by_mode: { cash: { bills: 1, amount: 250 } },
  cash: { opening: 1000, sales: 4000, returns: 0, collection: 0, supplier_payments: 0, petty_in: 0, petty_out: 0, net_petty: 0, deposited: 0, expected: 5000 },
  digital: [],
};

function setup(current: Shift | null, routes: Record<string, Route> = {}, params: Record<string, unknown> = {}) {
  const server = fakeServer({
    'GET /shifts': { data: { data: { current, recent: [...(current ? [current] : []), EARLIER], denominations: [] } } },
    'GET /shifts/7/bills': { data: { data: [BILL] } },
    'GET /shifts/5/bills': { data: { data: [] } },
    'GET /shifts/7/details': { data: { data: DETAILS } },
    'GET /shifts/5/details': { data: { data: { ...DETAILS, shift: EARLIER } } },
    'GET /lookups/digital_payment_mode': { data: { data: [{ id: 2, name: 'GPay' }, { id: 3, name: 'PhonePe' }] } },
    'GET /lookups/delivery_man': { data: { data: [{ id: 8, name: 'Raju' }, { id: 9, name: 'Sonu' }] } },
    ...routes,
  });
  render(
    <InTab permissions={['shifts.manage']} tab={{ moduleKey: 'cash-scroll', params }}>
      <CashScrollScreen />
    </InTab>,
  );
  return server;
}

afterEach(() => vi.useRealTimers());

describe('the shift on view', () => {
  it('without an open shift offers only opening one, and tab=deposit opens nothing', async () => {
    setup(null, {}, { tab: 'deposit' });
    expect(await screen.findByText('No shift is open. Open a shift to start the cash scroll.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Open shift/ })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'P.Cash' })).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('tab=deposit opens the deposit once the open shift is known', async () => {
    setup(OPEN, {}, { tab: 'deposit' });
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Cash Deposited in bank from Shift')).toBeInTheDocument();
  });

  it('an earlier shift shows its bills and details but no petty cash, deposit, count or closing', async () => {
    const user = userEvent.setup();
    setup(OPEN);
    expect(await screen.findByRole('button', { name: 'P.Cash' })).toBeInTheDocument();
    await user.selectOptions(screen.getByLabelText('Shift'), '5');
    await waitFor(() => expect(screen.queryByRole('button', { name: 'P.Cash' })).toBeNull());
    expect(screen.queryByRole('button', { name: 'Deposit in bank' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Details' }));
    const dialog = await screen.findByRole('dialog');
    expect(await within(dialog).findByText('Actual Cash TOTAL')).toBeInTheDocument();
    expect(within(dialog).getByText('900.00 (diff -5.00)')).toBeInTheDocument();
    expect(within(dialog).queryByText('Actual cash count')).toBeNull();
    expect(within(dialog).queryByRole('button', { name: /Shift Closing/ })).toBeNull();
  });
});

describe('dialogs', () => {
  it('a double click opens one shift', async () => {
    const user = userEvent.setup();
    let release: () => void = () => {};
    const server = setup(null, {
      'POST /shifts': () => new Promise((resolve) => (release = () => resolve({ status: 201, data: { data: OPEN } }))),
    });
    await user.click(await screen.findByRole('button', { name: /Open shift/ }));
    const dialog = await screen.findByRole('dialog');
    await user.clear(within(dialog).getByLabelText('Opening cash (₹)'));
    await user.type(within(dialog).getByLabelText('Opening cash (₹)'), '1000');
    await user.dblClick(within(dialog).getByRole('button', { name: 'Open shift' }));
    await user.keyboard('{Enter}');
    release();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(server.callsTo('POST /shifts')).toHaveLength(1);
    expect(server.callsTo('POST /shifts')[0].body).toEqual({ opening_cash: 1000, counter_name: null });
  });

  it('marks preselect the names on the bill', async () => {
    const user = userEvent.setup();
    const server = setup(OPEN, { 'POST /shifts/marks/41': { data: { data: {} } } });
    await user.dblClick(await screen.findByText('A-0041'));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(within(dialog).getByLabelText('Digital money mode')).toHaveValue('3'));
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('POST /shifts/marks/41')).toHaveLength(1));
    expect(server.callsTo('POST /shifts/marks/41')[0].body).toEqual({ home_delivery: true, delivery_man_id: 9, digital_mode_id: 3 });
  });

  it('counts the drawer against the expected cash and closes with whole counts', async () => {
    const user = userEvent.setup();
    const server = setup(OPEN, { 'POST /shifts/7/close': { data: { data: OPEN } } });
    await user.click(await screen.findByRole('button', { name: 'Details' }));
    const dialog = await screen.findByRole('dialog');
    await user.type(await within(dialog).findByLabelText('Count of ₹2000'), '2.7');
    await user.type(within(dialog).getByLabelText('Count of ₹500'), '1');
    await user.type(within(dialog).getByLabelText('Count of ₹1'), '490');
    await user.type(within(dialog).getByLabelText('Count of ₹5'), '-3');
    expect(within(dialog).getByText('4,990.00')).toBeInTheDocument();
    expect(within(dialog).getByTestId('shift-difference')).toHaveTextContent('-10.00');
    expect(within(dialog).getByTestId('shift-difference')).toHaveClass('text-red');
    await user.click(within(dialog).getByRole('button', { name: /Shift Closing/ }));
    await waitFor(() => expect(server.callsTo('POST /shifts/7/close')).toHaveLength(1));
    expect(server.callsTo('POST /shifts/7/close')[0].body).toEqual({
      denominations: { '2000': 2, '500': 1, '1': 490, '5': 0 },
      notes: null,
    });
  });
});
