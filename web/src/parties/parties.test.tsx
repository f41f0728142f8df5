import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/http';
import { fakeServer, type Call, type Route } from '../../test/fake-server';
import { InTab } from '../../test/signed-in';
import { InWorkspace, openedTabs } from '../../test/workspace-tab';
import CustomersScreen from './masters/CustomersScreen';
import PatientsScreen from './masters/PatientsScreen';
import SuppliersScreen from './masters/SuppliersScreen';
import { PartyBalance } from './masters/PartyBalance';
import { ageFromDob, billsAdjusted, queryDefaultPeriod, queryRows, totalText } from './party-rules';
import { PartyQuery } from './query/PartyQuery';
import TracePayments from './trace-payments/TracePayments';


const zone = process.env.TZ;
const adapter = apiClient.defaults.adapter;
beforeAll(() => {
  process.env.TZ = 'Asia/Kolkata';
});
afterAll(() => {
  process.env.TZ = zone;
});
afterEach(() => {
  apiClient.defaults.adapter = adapter;
  vi.useRealTimers();
  localStorage.clear();
});

const at = (iso: string) => new Date(iso);

describe('party rules', () => {
  it.each<[string, string, number | null]>([
    ['2016-06-01', '2026-06-01T09:00:00+05:30', 10],
    ['2016-06-01', '2026-06-01T00:30:00+05:30', 10],
    ['2016-06-02', '2026-06-01T09:00:00+05:30', 9],
    ['2016-02-29', '2026-02-28T09:00:00+05:30', 9],
    ['2016-02-29', '2026-03-01T09:00:00+05:30', 10],
    ['', '2026-06-01T09:00:00+05:30', null],
    ['abc', '2026-06-01T09:00:00+05:30', null],
  ])('born %s is %s years old at %s', (dob, now, age) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(at(now));
    expect(ageFromDob(dob)).toBe(age);
  });

  it.each([
    ['2026-03-15T12:00:00+05:30', '2025-04-01', '2026-03-15'],
    ['2026-04-01T12:00:00+05:30', '2026-04-01', '2026-04-01'],
    ['2026-04-01T02:00:00+05:30', '2026-04-01', '2026-04-01'],
  ])('the query period on %s is %s to %s', (now, from, to) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(at(now));
    expect(queryDefaultPeriod()).toEqual({ from, to });
  });

  it('reads rows, totals and settled bills as the screens show them', () => {
    expect(queryRows({ rows: [{ a: 1 }], items: [{ b: 2 }] })).toEqual([{ a: 1 }]);
    expect(queryRows({ items: [{ b: 2 }] })).toEqual([{ b: 2 }]);
    expect(queryRows({ totals: {} })).toEqual([]);
    expect([totalText(1234.5), totalText(12), totalText('n/a')]).toEqual(['1,234.50', '12', 'n/a']);
    expect(billsAdjusted([{ bill_no: 'B1' }, { bill_no: 'B2' }, {}])).toBe('B1, B2');
  });

  it.each<[number, string, string | null]>([
    [0, '0.00', null],
    [-1500.5, '1,500.50 Cr', 'cr'],
    [2500, '2,500.00 Dr', 'dr'],
  ])('a balance of %s shows "%s"', (value, text, tone) => {
    render(<PartyBalance value={value} />);
    const cell = screen.getByText(text);
    expect(cell.classList.contains('dr')).toBe(tone === 'dr');
    expect(cell.classList.contains('cr')).toBe(tone === 'cr');
  });
});

const CUSTOMER = { id: 5, code: 'C005', name: 'Rahul Deshmukh', type: 'credit', is_active: true, balance: 2500, outstanding: 10 };

function customerRoutes(probe: Route): Record<string, Route> {
  return {
    'GET /customers': (call: Call) =>
      (call.params as { per_page?: number }).per_page === 1
        ? typeof probe === 'function'
          ? probe(call)
          : probe
        : { data: { data: [CUSTOMER], total: 1, last_page: 1 } },
  };
}

function headers(): string[] {
  return screen.getAllByRole('columnheader').map((h) => h.textContent?.trim() ?? '');
}

describe('party masters', () => {
  it.each<[string, Route, string | null]>([
    ['balance wins over outstanding', { data: { data: [CUSTOMER] } }, 'Balance'],
    ['outstanding alone', { data: { data: [{ id: 5, outstanding: 10 }] } }, 'Outstanding'],
    ['neither key', { data: { data: [{ id: 5, name: 'x' }] } }, null],
    ['a failed probe', { status: 500, data: { message: 'down' } }, null],
  ])('the balance column with %s', async (_case, probe, label) => {
    fakeServer(customerRoutes(probe));
    render(
      <InTab permissions={['masters.view']}>
        <CustomersScreen />
      </InTab>,
    );
    await screen.findByText('Rahul Deshmukh');
    if (label) {
      await waitFor(() => expect(headers()).toContain(label));
      expect(headers().slice(-3, -1)).toEqual([label, 'Status']);
      if (label === 'Balance') expect(screen.getByText('2,500.00 Dr')).toBeInTheDocument();
    } else {
      await waitFor(() => expect(headers()).toContain('Status'));
      expect(headers()).not.toContain('Balance');
      expect(headers()).not.toContain('Outstanding');
      expect(headers().slice(-3, -1)).toEqual(['Type', 'Status']);
    }
  });

  it('gives a reader no New, Edit or Delete, ignores mode and id, and opens the ledger', async () => {
    fakeServer({ ...customerRoutes({ data: { data: [CUSTOMER] } }), 'GET /customers/5': { data: { data: CUSTOMER } } });
    const user = userEvent.setup();
    render(
      <InWorkspace module="customers" permissions={['masters.view', 'accounts.view']} params={{ mode: 'new', id: 5 }}>
        <CustomersScreen />
      </InWorkspace>,
    );
    const row = (await screen.findByText('Rahul Deshmukh')).closest('tr') as HTMLElement;
    expect(screen.queryByText(/New Customer/)).toBeNull();
    expect(within(row).queryByTitle('Edit (F4)')).toBeNull();
    expect(within(row).queryByTitle('Delete (Ctrl+Y)')).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(within(row).getByTitle('Ledger (F5)'));
    await waitFor(() =>
      expect(openedTabs(screen.getByTestId('tabs').textContent)).toEqual([
        ['ledger', { partyType: 'customer', partyId: 5, partyName: 'Rahul Deshmukh' }],
      ]),
    );
  });

  it('offers a catalogue supplier for adoption only', async () => {
    fakeServer({
      'GET /suppliers': {
        data: {
          data: [
            { id: 3, name: 'Pune Pharma Distributors', balance: 0, is_active: true },
            { id: -77, source: 'catalog', catalog_id: 77, name: 'Catalogue Distributors' },
          ],
          total: 2,
          last_page: 1,
        },
      },
    });
    render(
      <InTab permissions={['masters.view', 'masters.manage', 'accounts.view']}>
        <SuppliersScreen />
      </InTab>,
    );
    const row = (await screen.findByText('Catalogue Distributors')).closest('tr') as HTMLElement;
    expect(within(row).getByTitle('Use in my shop & edit')).toBeInTheDocument();
    expect(within(row).queryByTitle('Delete (Ctrl+Y)')).toBeNull();
    expect(within(row).queryByTitle('Ledger (F5)')).toBeNull();
    const own = screen.getByText('Pune Pharma Distributors').closest('tr') as HTMLElement;
    expect(within(own).getByTitle('Ledger (F5)')).toBeInTheDocument();
  });

  it('keeps medical details away from a user without patients.medical', async () => {
    const server = fakeServer({
      'GET /patients': {
        data: { data: [{ id: 9, name: 'Meera Kulkarni', gender: 'female', dob: null, customer: { name: 'Meera K' } }], total: 1, last_page: 1 },
      },
      'GET /patients/9': { data: { data: { id: 9, name: 'Meera Kulkarni', gender: 'female' } } },
      'PUT /patients/9': (call) => ({ data: { data: { id: 9, ...(call.body as object) } } }),
    });
    const user = userEvent.setup();
    render(
      <InTab permissions={['patients.view', 'masters.manage']}>
        <PatientsScreen />
      </InTab>,
    );
    const row = (await screen.findByText('Meera Kulkarni')).closest('tr') as HTMLElement;
    expect(screen.getByText('Medical details hidden (needs patients.medical)')).toBeInTheDocument();
    expect(headers()).not.toContain('Allergies');
    expect(within(row).getByText('F')).toBeInTheDocument();
    await user.click(within(row).getByTitle('Edit (F4)'));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(within(dialog).getByDisplayValue('Meera Kulkarni')).toBeInTheDocument());
    expect(within(dialog).queryByText('Allergies')).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: /Save/ }));
    await waitFor(() => expect(server.callsTo('PUT /patients/9')).toHaveLength(1));
    const body = server.callsTo('PUT /patients/9')[0].body as Record<string, unknown>;
    expect(body.name).toBe('Meera Kulkarni');
    for (const key of ['allergies', 'chronic_medication', 'medical_notes']) expect(body).not.toHaveProperty(key);
  });

  it('shows the Allergies column to holders of patients.medical', async () => {
    fakeServer({
      'GET /patients': { data: { data: [{ id: 9, name: 'Meera Kulkarni', allergies: 'Penicillin' }], total: 1, last_page: 1 } },
    });
    render(
      <InTab permissions={['patients.view', 'patients.medical']}>
        <PatientsScreen />
      </InTab>,
    );
    expect(await screen.findByText('Penicillin')).toHaveClass('party-allergies');
    expect(screen.queryByText('Medical details hidden (needs patients.medical)')).toBeNull();
  });
});

describe('party queries', () => {
  it('shows the card, the rows as text and opens only rows with an id', async () => {
    const server = fakeServer({
      'GET /query/patients/5': {
        data: {
          data: {
            party: { name: 'Rahul Deshmukh', code: 'C005', phone: '98000', address: null },
            bills: [
              { id: 41, invoice_no: 'INV-41', note: '<b>x</b>' },
              { invoice_no: 'INV-NO-ID', note: 'plain' },
            ],
            totals: { net_amount: 1234.5, bills: 12 },
          },
        },
      },
      'GET /query/sales/41/lines': { data: { data: [{ item: 'Paracip 500 Tablet', quantity: 2 }] } },
    });
    const user = userEvent.setup();
    render(
      <InTab permissions={['query.view']} tab={{ params: { id: 5 } }}>
        <PartyQuery kind="patient" />
      </InTab>,
    );
    expect(await screen.findByText('<b>x</b>')).toBeInTheDocument();
    expect(document.querySelector('td b')).toBeNull();
    expect(screen.getByText('1,234.50').tagName).toBe('B');
    expect(screen.getByText('12').tagName).toBe('B');
    expect(screen.getByText('(C005)')).toBeInTheDocument();
    expect((server.callsTo('GET /query/patients/5')[0].params as Record<string, unknown>).status).toBe('all');

    await user.dblClick(screen.getByText('INV-NO-ID'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.dblClick(screen.getByText('INV-41'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Bill items')).toBeInTheDocument();
    expect(await within(dialog).findByText('Paracip 500 Tablet')).toBeInTheDocument();
  });

  it('asks for a party first', () => {
    fakeServer({});
    render(
      <InTab permissions={['query.view']}>
        <PartyQuery kind="company" />
      </InTab>,
    );
    expect(screen.getByText('Choose a company.')).toBeInTheDocument();
  });
});

describe('trace payments', () => {
  const PAYMENT = {
    entry_id: 7,
    voucher_no: 'PV-00001',
    voucher_type: 'payment',
    amount: 2000,
    party: { name: 'Godavari Pharma' },
    bills: [
      { bill_no: 'B1', amount: 1000 },
      { bill_no: 'B2', amount: 750 },
    ],
    unadjusted: 250,
  };

  it('shows the settled bills as text, the on-account part, and drops the party on a side change', async () => {
    const server = fakeServer({
      'GET /query/payments/made': { data: { data: { rows: [PAYMENT], count: 1, total: 2000 } } },
      'GET /query/payments/received': { data: { data: { rows: [], count: 0, total: 0 } } },
      'GET /suppliers': { data: { data: [{ id: 31, name: 'Godavari Pharma' }] } },
    });
    const user = userEvent.setup();
    render(
      <InTab permissions={['query.view']} tab={{ params: { side: 'made' } }}>
        <TracePayments />
      </InTab>,
    );
    expect(await screen.findByText('B1, B2')).toBeInTheDocument();
    expect(screen.getByText('Trace Payment MADE')).toBeInTheDocument();
    expect(screen.getByText('1 entries · ₹2000.00')).toBeInTheDocument();

    await user.dblClick(screen.getByText('PV-00001'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('PV-00001 - ₹2,000.00 · Godavari Pharma')).toBeInTheDocument();
    expect(within(dialog).getByText(/Not adjusted against any bill \(on account\)/)).toHaveTextContent('₹250.00');
    await user.keyboard('{Escape}');

    await user.click(screen.getByRole('combobox', { name: 'Party' }));
    await user.click(await screen.findByRole('option', { name: /Godavari Pharma/ }));
    await waitFor(() =>
      expect(server.callsTo('GET /query/payments/made').some((c) => (c.params as Record<string, unknown>).party_id === 31)).toBe(true),
    );
    await user.selectOptions(screen.getByRole('combobox', { name: 'Side' }), 'received');
    await waitFor(() => expect(server.callsTo('GET /query/payments/received').length).toBeGreaterThan(0));
    for (const call of server.callsTo('GET /query/payments/received'))
      expect(call.params as Record<string, unknown>).not.toHaveProperty('party_id');
    expect(screen.getByText('Trace Payment Received')).toBeInTheDocument();
    expect(screen.getByText('0 entries · ₹0.00')).toBeInTheDocument();
  });
});
