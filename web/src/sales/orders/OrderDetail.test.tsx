// One order's dialog against a fake Shop Server: cancelling with and without an advance,
// marking it ordered with or without a supplier.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { OrderDetail } from './OrderDetail';
import type { PatientOrder } from './order-rules';


function order(patch: Partial<PatientOrder> = {}): PatientOrder {
  return {
    id: 7,
    order_no: 'ORD-2027-000007',
    order_date: '2027-01-15',
    customer_id: null,
    customer_name: 'Meena',
    customer_phone: '98765 43210',
    customer_address: '',
    doctor_id: null,
    doctor_name: '',
    expected_date: null,
    remarks: null,
    advance_amount: 0,
    advance_mode: 'cash',
    supplier: null,
    status: 'pending',
    items: [{ item_id: null, item_name: 'Imported pen', quantity: 1, rate: null, remarks: null }],
    sale: null,
    ...patch,
  };
}

function show(o: PatientOrder) {
  const server = fakeServer({
    'POST /orders/7/cancel': { data: { data: {} } },
    'POST /orders/7/status': { data: { data: {} } },
    'GET /suppliers': { data: { data: [] } },
  });
  const onClose = vi.fn();
  render(
    <InTab permissions={['orders.manage', 'sales.create']}>
      <OrderDetail order={o} onClose={onClose} onEdit={() => {}} />
    </InTab>,
  );
  return { server, onClose, user: userEvent.setup() };
}

describe('cancelling an order', () => {
  it('without an advance asks only the reason and sends it even empty', async () => {
    const { server, onClose, user } = show(order());
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    const prompt = await screen.findByText('Reason for cancelling this order?');
    await user.click(within(prompt.closest('.modal') as HTMLElement).getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(server.callsTo('POST /orders/7/cancel')).toHaveLength(1));
    expect(server.callsTo('POST /orders/7/cancel')[0].body).toEqual({ reason: '' });
    expect(screen.queryByText(/will be refunded/)).toBeNull();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
  });

  it('sends nothing when the prompt is dismissed, and confirms the refund of an advance', async () => {
    const { server, user } = show(order({ advance_amount: 1000 }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    let prompt = await screen.findByText('Reason for cancelling this order?');
    await user.click(within(prompt.closest('.modal') as HTMLElement).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByText('Reason for cancelling this order?')).toBeNull());
    expect(server.callsTo('POST /orders/7/cancel')).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    prompt = await screen.findByText('Reason for cancelling this order?');
    await user.type(document.querySelector('.dialog-input') as HTMLInputElement, 'Found elsewhere');
    await user.click(within(prompt.closest('.modal') as HTMLElement).getByRole('button', { name: 'OK' }));
    const confirm = await screen.findByText('The advance ₹1,000.00 will be refunded (reversed). Continue?');
    await user.click(within(confirm.closest('.modal') as HTMLElement).getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(server.callsTo('POST /orders/7/cancel')).toHaveLength(1));
    expect(server.callsTo('POST /orders/7/cancel')[0].body).toEqual({ reason: 'Found elsewhere' });
  });
});

describe('marking an order ordered', () => {
  it('sends supplier_id null when no supplier was chosen', async () => {
    const { server, user } = show(order());
    await user.click(screen.getByRole('button', { name: 'Ordered' }));
    await user.click(await screen.findByRole('button', { name: 'Mark ordered' }));
    await waitFor(() => expect(server.callsTo('POST /orders/7/status')).toHaveLength(1));
    expect(server.callsTo('POST /orders/7/status')[0].body).toEqual({ status: 'ordered', supplier_id: null });
  });

  it('sends nothing when the picker is dismissed', async () => {
    const { server, user } = show(order());
    await user.click(screen.getByRole('button', { name: 'Ordered' }));
    const title = await screen.findByText('Ordered from supplier');
    await user.click(within(title.closest('.modal') as HTMLElement).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByText('Ordered from supplier')).toBeNull());
    expect(server.callsTo('POST /orders/7/status')).toHaveLength(0);
  });
});
