// The offers wired into the billing view in jsdom: a kit by Alt+K, the 10 + 1 scheme on its
// line, the item discount dialog on the current line and the bill discount.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { apiClient } from '../../core/http';
import { AuthProvider, useAuth, type Session } from '../../core/session';
import { TabContext } from '../../core/workspace';
import { KitProviders } from '../../kit/KitProviders';
import { BillLoyalty, BillOffers, useOfferControls } from './BillOffers';
import { SalesEntryView } from './SalesEntryScreen';
import { useBill } from './bill-context';


const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const batch = (id: number, quantity: number, rate: number) => ({ id, batch_no: `B${id}`, expiry_date: '2030-06-30', quantity, mrp: rate, sale_rate: rate, cost: null });
const hit = (id: number, name: string, batches: ReturnType<typeof batch>[]) => ({
  id,
  name,
  gst_rate: 12,
  manufacturer_id: 3,
  mrp: 0,
  sale_rate: 0,
  stock: 20,
  composition: '',
  schedule: null,
  prescription_required: false,
  pack_size: '10',
  batches,
});

function WithSession({ children }: { children?: ReactNode }) {
  const { session, setSession } = useAuth();
  useEffect(() => {
    setSession({
      user: { id: 7, name: 'Chetan', preferences: {} },
      company: { id: 1, name: 'Demo Pharmacy', settings: {} },
      branch: { id: 3, name: 'Main' },
      permissions: ['sales.create'],
    } as unknown as Session);
  }, [setSession]);
  return session ? <>{children}</> : null;
}

function Probe() {
  const { bill } = useBill();
  return <output data-testid="probe">{JSON.stringify({ discount: bill.bill_discount, lines: bill.lines.map((l) => [l.name, l.quantity, l.free_qty ?? 0, l.discount_percent]) })}</output>;
}
const probe = () => JSON.parse(screen.getByTestId('probe').textContent ?? '{}') as { discount: number; lines: [string, number, number, number][] };

function Screen() {
  const offers = useOfferControls();
  return (
    <SalesEntryView {...offers.viewProps} extraActions={<BillLoyalty />}>
      <BillOffers controls={offers} />
      <Probe />
    </SalesEntryView>
  );
}

function setup() {
  fakeServer({
    'GET /schemes/active': { data: { data: [{ id: 1, name: 'Cetrizap 10 + 1', type: 'item', item_id: 2, buy_qty: 10, free_qty: 1 }] } },
    'GET /kits': { data: { data: [{ id: 9, code: 'K1', name: 'Cold kit', items_count: 3 }] } },
    'GET /kits/9/bill-lines': {
      data: {
        data: {
          lines: [
            { item_id: 1, quantity: 2 },
            { item_id: 2, quantity: 10 },
            { item_id: 3, quantity: 1 },
          ],
          lookup: [hit(1, 'Paracip 500', [batch(11, 30, 27)]), hit(2, 'Cetrizap 10', [batch(21, 20, 18)]), hit(3, 'Ondasafe 4', [])],
        },
      },
    },
  });
  function Root() {
    const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
    return (
      <QueryClientProvider client={client}>
        <KitProviders>
          <AuthProvider>
            <WithSession>
              <TabContext.Provider value={{ tabId: 't1', moduleKey: 'sales-entry', params: {}, nonce: 0, active: true }}>
                <Screen />
              </TabContext.Provider>
            </WithSession>
          </AuthProvider>
        </KitProviders>
      </QueryClientProvider>
    );
  }
  render(<Root />);
  return userEvent.setup();
}

describe('offers on the billing view', () => {
  it('fills the bill from a kit, applies the scheme, and takes item and bill discounts', async () => {
    const user = setup();
    await screen.findByTestId('probe');
    await user.keyboard('{Alt>}k{/Alt}');
    const chooser = await screen.findByRole('dialog', { name: 'Kit bill - choose a kit' });
    await within(chooser).findByText('3 items');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(probe().lines).toHaveLength(2));
    expect(await screen.findByText('No stock: Ondasafe 4')).toBeInTheDocument();
    await waitFor(() => expect(probe().lines[1]).toEqual(['Cetrizap 10', 10, 1, 0]));
    expect(screen.getByText('+1 free')).toBeInTheDocument();
    // The last line is current and its quantity has the focus.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Qty, line 2' })));

    await user.click(screen.getByRole('button', { name: /^Item Disc/ }));
    const item = await screen.findByRole('dialog', { name: 'Item discount - Cetrizap 10' });
    expect(within(item).getByText(/^On 180.00/)).toBeInTheDocument();
    await user.keyboard('12{Enter}');
    await waitFor(() => expect(probe().lines[1][3]).toBe(12));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Disc%, line 2' })));

    await user.click(screen.getByRole('button', { name: 'Total Disc' }));
    const billDialog = await screen.findByRole('dialog', { name: 'Bill discount' });
    await user.selectOptions(within(billDialog).getByRole('combobox'), 'amount');
    await act(async () => within(billDialog).getByLabelText('Discount ₹').focus());
    await user.keyboard('{Control>}a{/Control}20{Enter}');
    await waitFor(() => expect(probe().discount).toBe(20));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
