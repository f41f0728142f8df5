// Home delivery against a fake Shop Server: who may act, and where a collection starts.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import HomeDeliveryScreen from './HomeDeliveryScreen';
import type { Delivery } from './delivery-rules';


const out: Delivery = {
  id: 5,
  sale: { bill_no: 'B-12', invoice_no: 'SALE-2027-000012', customer_name: 'Meena', net_amount: 400, balance_amount: 150 },
  address: '12 Lake Road',
  phone: '98765 43210',
  delivery_man: 'Ramesh',
  remarks: '',
  collected_amount: 0,
  sent_at: '2027-01-15T08:00:00Z',
  status: 'sent',
};

function show(permissions: string[]) {
  const server = fakeServer({
    'GET /deliveries': { data: { data: [out], total: 1, current_page: 1, per_page: 25, last_page: 1 } },
    'POST /deliveries/5/collect': { data: { data: out } },
  });
  render(
    <InTab permissions={permissions} tab={{ moduleKey: 'home-delivery' }}>
      <HomeDeliveryScreen />
    </InTab>,
  );
  return { server, user: userEvent.setup() };
}

describe('home delivery', () => {
  it('with sales.view alone shows both tabs but no send and no row actions', async () => {
    show(['sales.view']);
    await screen.findByText('Ramesh');
    expect(screen.getByText('Home Delivery - Collection Report')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Send bill for delivery' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Collect' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Delivered' })).toBeNull();
  });

  it('starts collecting 150 of a 400 bill at 150 and sends the amount with its mode', async () => {
    const { server, user } = show(['orders.manage']);
    await user.click(await screen.findByRole('button', { name: 'Collect' }));
    expect(await screen.findByText('Home Delivery collection - B-12')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Amount (₹)' })).toHaveValue('150');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('POST /deliveries/5/collect')).toHaveLength(1));
    expect(server.callsTo('POST /deliveries/5/collect')[0].body).toEqual({ amount: 150, mode: 'cash' });
    expect(await screen.findByText('Collection recorded')).toBeInTheDocument();
  });
});
