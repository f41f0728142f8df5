import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Call, type Reply } from '../../../test/fake-server';
import type { ItemLookupHit } from '../../core/records';
import { KitProviders } from '../KitProviders';
import { SalesReturnChooser } from './SalesReturnChooser';
import { SalesReturnWithoutBill } from './SalesReturnWithoutBill';


function Providers({ children, client = new QueryClient({ defaultOptions: { queries: { retry: false } } }) }: { children: ReactNode; client?: QueryClient }) {
  return (
    <QueryClientProvider client={client}>
      <KitProviders>{children}</KitProviders>
    </QueryClientProvider>
  );
}

const paracip: ItemLookupHit = {
  id: 11,
  name: 'Paracip 500',
  pack_size: '10s',
  gst_rate: 12,
  mrp: '30',
  sale_rate: '27',
  stock: '50',
  batches: [
    { id: 901, batch_no: 'B-1', barcode: null, expiry_date: '2027-06-30', quantity: 20, mrp: 28, sale_rate: 27 },
    { id: 902, batch_no: 'B-2', barcode: '8909000000902', expiry_date: '2028-01-31', quantity: 30, mrp: 10.5, sale_rate: 10 },
  ],
};
const ointment: ItemLookupHit = { id: 12, name: 'Ointment', pack_size: '15g', gst_rate: 5, mrp: '3.25', sale_rate: '3', stock: 0, batches: [] };

function mount(save: (call: Call) => Reply | Promise<Reply>) {
  const server = fakeServer({
    'GET /items/lookup': (call) => {
      const q = (call.params as { q: string }).q;
      if (q === '8909000000902') return { data: { data: [{ ...paracip, matched_batch_id: 902 }] } };
      if (q === 'oint') return { data: { data: [ointment] } };
      return { data: { data: [] } };
    },
    'POST /sales-returns/without-bill': save,
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <Providers client={client}>
      <SalesReturnWithoutBill open onClose={() => undefined} />
    </Providers>,
  );
  return server;
}

const search = () => screen.getByPlaceholderText('Scan / type the returned medicine…');
async function scan(text: string) {
  fireEvent.change(search(), { target: { value: text } });
  await act(async () => void fireEvent.keyDown(search(), { key: 'Enter' }));
}
async function addOintment() {
  fireEvent.change(search(), { target: { value: 'oint' } });
  const option = await screen.findByText('Ointment', { selector: '.item-search-list *' });
  fireEvent.mouseDown(option);
  fireEvent.click(option);
  await screen.findByRole('combobox', { name: 'Batch of Ointment' });
}
const saveKey = () => act(async () => void fireEvent.keyDown(window, { key: 's', code: 'KeyS', ctrlKey: true }));
const ok = { status: 201, data: { data: { id: 5, return_no: 'SR-2026-000001', amount: 24.25, refund_mode: 'upi' }, duplicate: false } };

describe('sales return without bill', () => {
  it('takes the scanned batch and its MRP, sends an item without batches as the newest batch, and totals the refund', async () => {
    const server = mount(() => ok);
    expect(screen.getByText('Add the returned items above.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Save return/ })).toBeDisabled();
    await scan('8909000000902');
    const batch = await screen.findByRole('combobox', { name: 'Batch of Paracip 500' });
    expect(batch).toHaveValue('902');
    expect(screen.getByRole('textbox', { name: 'Rate of Paracip 500' })).toHaveValue('10.5');
    expect(screen.getByText('10s · GST 12%')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: 'Qty of Paracip 500' }), { target: { value: '2' } });
    await addOintment();
    expect(screen.getByRole('combobox', { name: 'Batch of Ointment' })).toHaveTextContent('newest batch');
    expect(screen.getByText(/^Refund:/)).toHaveTextContent('Refund: ₹ 24.25');
    // Another batch takes its MRP.
    fireEvent.change(batch, { target: { value: '901' } });
    expect(screen.getByRole('textbox', { name: 'Rate of Paracip 500' })).toHaveValue('28');
    fireEvent.change(batch, { target: { value: '902' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Refund by' }), { target: { value: 'upi' } });

    await saveKey();
    await screen.findByText('Return SR-2026-000001 saved - ₹ 24.25 refunded (UPI). Items are back in stock.');
    const body = server.callsTo('POST /sales-returns/without-bill')[0]!.body as Record<string, unknown>;
    expect(body).toMatchObject({
      customer_name: null,
      customer_phone: null,
      refund_mode: 'upi',
      reason: null,
      items: [
        { item_id: 11, batch_id: 902, quantity: 2, rate: 10.5 },
        { item_id: 12, batch_id: null, quantity: 1, rate: 3.25 },
      ],
    });
    expect(await screen.findByText('Return SR-2026-000001 saved - refund ₹24.25. Stock added back.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Return slip PDF/ })).toBeInTheDocument();
  });

  it('reads "-2" and an empty rate as 0 and shows each line\'s 422 on that line, keeping the lines', async () => {
    const server = mount(() => ({
      status: 422,
      data: { message: 'Quantity must be more than 0', errors: { 'items.0.quantity': ['Quantity must be more than 0'], 'items.1.batch_id': ['No batch here.'] } },
    }));
    await scan('8909000000902');
    await addOintment();
    const qty = screen.getByRole('textbox', { name: 'Qty of Paracip 500' });
    fireEvent.change(qty, { target: { value: '-2' } });
    fireEvent.blur(qty);
    expect(qty).toHaveValue('0');
    const rate = screen.getByRole('textbox', { name: 'Rate of Ointment' });
    fireEvent.change(rate, { target: { value: '' } });
    expect(screen.getByText(/^Refund:/)).toHaveTextContent('Refund: ₹ 0.00');
    fireEvent.click(screen.getByRole('button', { name: /Save return/ }));
    const alerts = await screen.findAllByRole('alert');
    expect(alerts.map((a) => a.textContent)).toEqual(expect.arrayContaining(['Quantity must be more than 0', 'No batch here.']));
    const body = server.callsTo('POST /sales-returns/without-bill')[0]!.body as { items: Array<{ quantity: number; rate: number }> };
    expect(body.items.map((i) => [i.quantity, i.rate])).toEqual([
      [0, 10.5],
      [1, 0],
    ]);
    expect(screen.getByRole('combobox', { name: 'Batch of Paracip 500' })).toBeInTheDocument();
  });

  it('sends once for a double Ctrl+S, keeps the client_uuid after a failure, and a new return gets a new one', async () => {
    const answers: Array<(reply: Reply) => void> = [];
    const server = mount(() => new Promise<Reply>((resolve) => answers.push(resolve)));
    await scan('8909000000902');
    await saveKey();
    await saveKey();
    expect(server.callsTo('POST /sales-returns/without-bill')).toHaveLength(1);
    expect(screen.getByRole('button', { name: /Save return/ })).toBeDisabled();
    await act(async () => answers[0]!('no-answer'));
    await waitFor(() => expect(screen.getByRole('button', { name: /Save return/ })).toBeEnabled());
    expect(screen.getByRole('combobox', { name: 'Batch of Paracip 500' })).toBeInTheDocument();

    await saveKey();
    await act(async () => answers[1]!(ok));
    await screen.findByRole('button', { name: 'New return' });
    const uuids = server.callsTo('POST /sales-returns/without-bill').map((c) => (c.body as { client_uuid: string }).client_uuid);
    expect(uuids[0]).toMatch(/^[0-9a-f-]{36}$/);
    expect(uuids[1]).toBe(uuids[0]);
    // Saved: Ctrl+S does nothing more.
    await saveKey();
    expect(server.callsTo('POST /sales-returns/without-bill')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'New return' }));
    expect(screen.getByText('Add the returned items above.')).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Refund by' })).toHaveValue('cash');
    await scan('8909000000902');
    await saveKey();
    await act(async () => answers[2]!(ok));
    const third = (server.callsTo('POST /sales-returns/without-bill')[2]!.body as { client_uuid: string }).client_uuid;
    expect(third).not.toBe(uuids[0]);
  });
});

describe('sales return chooser', () => {
  it('focuses "Against a bill" first and hands each choice to the caller', async () => {
    const chosen: string[] = [];
    render(
      <Providers>
        <SalesReturnChooser open onClose={() => chosen.push('close')} onAgainstBill={() => chosen.push('bill')} onWithoutBill={() => chosen.push('none')} />
      </Providers>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Sales return' });
    await waitFor(() => expect(within(dialog).getByRole('button', { name: /Against a bill/ })).toHaveFocus());
    fireEvent.click(within(dialog).getByRole('button', { name: /Without bill/ }));
    fireEvent.click(within(dialog).getByRole('button', { name: /Against a bill/ }));
    expect(chosen).toEqual(['none', 'bill']);
    expect(within(dialog).getByText('Alt+R')).toBeInTheDocument();
  });
});
