import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import { KitProviders } from '../KitProviders';
import { SupplierRatesDialog, type SupplierRate } from './SupplierRatesDialog';

type Reply = { status: number; data: unknown };

const seen: string[] = [];
let replies: Reply[] = [];
const original = apiClient.defaults.adapter;

beforeEach(() => {
  seen.length = 0;
  replies = [];
  apiClient.defaults.adapter = (config) => {
    seen.push(String(config.url));
    const reply = replies.shift() ?? { status: 200, data: { data: [] } };
    const response = { data: reply.data, status: reply.status, statusText: '', headers: {}, config };
    if (reply.status >= 400) return Promise.reject(Object.assign(new Error('failed'), { isAxiosError: true, config, response }));
    return Promise.resolve(response);
  };
});
afterEach(() => {
  apiClient.defaults.adapter = original;
});

function rate(over: Partial<SupplierRate>): SupplierRate {
  return {
    supplier_id: 1,
    supplier_name: 'Supplier',
    last_date: '2026-11-03',
    purchase_rate: 100,
    discount_percent: 10,
    free_scheme: null,
    effective_rate: 75,
    mrp: 140,
    gst_rate: 12,
    credit_days: null,
    purchases: 1,
    ...over,
  };
}

function show(props: { itemId?: number | null; itemName?: string; open?: boolean; onClose?: () => void }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <KitProviders>
        <SupplierRatesDialog
          itemId={props.itemId}
          itemName={props.itemName}
          open={props.open ?? true}
          onClose={props.onClose ?? (() => {})}
        />
      </KitProviders>
    </QueryClientProvider>,
  );
}

describe('SupplierRatesDialog', () => {
  it('marks every row at the lowest effective rate as best, in the server order', async () => {
    replies = [
      {
        status: 200,
        data: {
          data: [
            rate({ supplier_id: 1, supplier_name: 'Arya Pharma', effective_rate: '75.00', free_scheme: '10+2', credit_days: 30, purchases: 4 }),
            rate({ supplier_id: 2, supplier_name: 'Beacon Distributors', effective_rate: 75, last_date: '2026-12-01' }),
            rate({ supplier_id: 3, supplier_name: 'Crest Medicals', effective_rate: 81.5, purchase_rate: 90.125 }),
          ],
        },
      },
    ];
    show({ itemId: 5, itemName: 'Paracip 500' });
    expect(screen.getByRole('dialog', { name: 'Supplier rate comparison - Paracip 500' })).toBeInTheDocument();
    const rows = (await screen.findAllByRole('row')).slice(1);
    expect(seen).toEqual(['/items/5/supplier-rates']);
    expect(rows.map((row) => within(row).getAllByRole('cell')[0].textContent)).toEqual([
      'Arya Pharma best',
      'Beacon Distributors best',
      'Crest Medicals',
    ]);
    expect(rows.map((row) => row.className)).toEqual(['row-valid', 'row-valid', '']);
    expect(within(rows[0]).getAllByRole('cell').map((cell) => cell.textContent)).toEqual([
      'Arya Pharma best',
      '03/11/2026',
      '100.00',
      '10',
      '10+2',
      '75.00',
      '140.00',
      '12',
      '30',
      '4',
    ]);
    expect(within(rows[2]).getAllByRole('cell')[2]).toHaveTextContent('90.13');
  });

  it('asks for a line without an item and sends nothing', () => {
    show({ itemId: null });
    expect(screen.getByRole('dialog', { name: 'Supplier rate comparison' })).toBeInTheDocument();
    expect(screen.getByText('Select an item line first.')).toBeInTheDocument();
    expect(seen).toEqual([]);
  });

  it('reads nothing while closed', () => {
    show({ itemId: 5, open: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(seen).toEqual([]);
  });

  it('says when the item was never bought', async () => {
    show({ itemId: 8, itemName: 'Rare drops' });
    expect(await screen.findByText('No purchase history for this item yet.')).toBeInTheDocument();
  });

  it('shows a failed read with Retry, which reads again', async () => {
    replies = [
      { status: 500, data: { message: 'Database is busy' } },
      { status: 200, data: { data: [rate({ supplier_name: 'Arya Pharma' })] } },
    ];
    show({ itemId: 5 });
    expect(await screen.findByText('Database is busy')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Arya Pharma')).toBeInTheDocument();
    expect(seen).toEqual(['/items/5/supplier-rates', '/items/5/supplier-rates']);
  });

  it('closes on a click on the backdrop', async () => {
    const onClose = vi.fn();
    show({ itemId: null, onClose });
    const dialog = screen.getByRole('dialog');
    await userEvent.click(dialog.parentElement as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
