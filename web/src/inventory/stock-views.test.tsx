import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/http';
import type { TabContextValue } from '../core/workspace';
import { fakeServer } from '../../test/fake-server';
import { InTab } from '../../test/signed-in';
import ExpiryScreen from './expiry/ExpiryScreen';
import StockScreen from './stock/StockScreen';


const csvCalls = vi.hoisted(() => [] as string[]);
vi.mock('../kit/files/csv', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../kit/files/csv')>()),
  downloadCsv: (name: string) => csvCalls.push(name),
}));

const original = apiClient.defaults.adapter;
beforeEach(() => {
  localStorage.clear();
  csvCalls.length = 0;
});
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const BUCKETS = [
  { key: 'expired', label: 'Expired', count: 1, quantity: 5, value: 100 },
  { key: 'days_30', label: '0-30 days', count: 2, quantity: 4, value: 80 },
  { key: 'days_180_plus', label: '180+ days', count: 3, quantity: 30, value: 900 },
];

function expiryRows(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    item_name: `Item ${i + 1}`,
    batch_no: `B${i + 1}`,
    expiry_date: '2030-01-31',
    days_left: 400,
    quantity: 1,
    mrp: 10,
    value: 5,
  }));
}

const exportName = () => {
  fireEvent.click(screen.getByTitle('Export visible rows (this page) to CSV'));
  return csvCalls.at(-1);
};

describe('Expiry screen', () => {
  it('chooses a bucket, returns to all on a second click, and says when only the first 2000 rows came', { timeout: 120_000 }, async () => {
    const server = fakeServer({
      'GET /inventory/expiry': (call) => {
        const bucket = (call.params as { bucket?: string } | undefined)?.bucket;
        return { data: { data: { buckets: BUCKETS, rows: expiryRows(bucket ? 1 : 2000) } } };
      },
    });
    render(
      <InTab permissions={['inventory.view']}>
        <ExpiryScreen />
      </InTab>,
    );
    expect(await screen.findByText('2000 batch(es) (first 2000 shown)')).toBeInTheDocument();
    expect(screen.getByText('6')).toBeInTheDocument(); // the All tile: 1 + 2 + 3
    expect(exportName()).toBe('expiry-all.csv');

    fireEvent.click(screen.getByText('0-30 days'));
    expect(await screen.findByText('1 batch(es)')).toBeInTheDocument();
    expect(server.callsTo('GET /inventory/expiry').at(-1)?.params).toEqual({ bucket: 'days_30' });
    expect(exportName()).toBe('expiry-days_30.csv');
    expect(screen.getByRole('button', { name: 'Show all' })).toBeInTheDocument();

    fireEvent.click(screen.getByText('0-30 days'));
    expect(await screen.findByText('2000 batch(es) (first 2000 shown)')).toBeInTheDocument();
    expect(exportName()).toBe('expiry-all.csv');
    expect(screen.queryByRole('button', { name: 'Show all' })).toBeNull();
  });

  it('keeps the last tiles when a later read fails, and shows the error while it has none', async () => {
    let fail = false;
    fakeServer({
      'GET /inventory/expiry': () => (fail ? { status: 500, data: { message: 'Report broke' } } : { data: { data: { buckets: BUCKETS, rows: [] } } }),
    });
    render(
      <InTab permissions={['inventory.view']}>
        <ExpiryScreen />
      </InTab>,
    );
    expect(await screen.findByText('No batches with expiry dates in stock.')).toBeInTheDocument();
    fail = true;
    fireEvent.click(screen.getByText('Expired'));
    expect(await screen.findByText('No batches in this bucket.')).toBeInTheDocument();
    expect(screen.getByText('180+ days')).toBeInTheDocument();
  });
});

describe('Stock screen', () => {
  it('takes the filter of a repeated opening onto the open tab, from page 1, and ignores unknown filters', async () => {
    const server = fakeServer({
      'GET /inventory/stock': () => ({
        data: {
          data: [
            { id: 1, name: 'Ornidaz 500 Tablet', stock: 4, min_stock: 10, reorder_level: 0, stock_value: 160 },
            { id: 2, name: 'Metrowell 400 Tablet', stock: 0, min_stock: 0, reorder_level: 0, stock_value: 0 },
          ],
          total: 120,
          last_page: 3,
        },
      }),
    });
    const user = userEvent.setup();
    const view = (tab: Partial<TabContextValue>) => (
      <InTab permissions={['inventory.view']} tab={tab}>
        <StockScreen />
      </InTab>
    );
    const { rerender } = render(view({ params: {}, nonce: 1 }));
    const row = (await screen.findByText('Metrowell 400 Tablet')).closest('tr') as HTMLElement;
    expect(row).toHaveClass('row-muted');
    const stockCell = (r: Element) => r.querySelector('td[data-label="Stock"] b');
    expect(stockCell(row)).toHaveClass('stock-out');
    expect(stockCell(screen.getByText('Ornidaz 500 Tablet').closest('tr') as HTMLElement)).toHaveClass('stock-low');
    expect(screen.getByText('This page (2 items):')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'All' })).toHaveAttribute('aria-selected', 'true');
    await user.click(screen.getByRole('button', { name: 'Next page (PgDn)' }));
    await waitFor(() => expect(server.callsTo('GET /inventory/stock').at(-1)?.params).toMatchObject({ page: 2, filter: 'all' }));

    rerender(view({ params: { filter: 'low' }, nonce: 2 }));
    await waitFor(() => expect(screen.getByRole('tab', { name: 'Low stock' })).toHaveAttribute('aria-selected', 'true'));
    await waitFor(() => expect(server.callsTo('GET /inventory/stock').at(-1)?.params).toMatchObject({ page: 1, filter: 'low' }));
    expect(exportName()).toBe('stock-low.csv');

    rerender(view({ params: { filter: 'slow' }, nonce: 3 }));
    await user.click(screen.getByRole('button', { name: 'Next page (PgDn)' }));
    await waitFor(() => expect(server.callsTo('GET /inventory/stock').at(-1)?.params).toMatchObject({ page: 2, filter: 'low' }));
    expect(screen.getByRole('tab', { name: 'Low stock' })).toHaveAttribute('aria-selected', 'true');
  });

  it('opens the batches of a row and sends Adjust to the adjustment screen with the batch', async () => {
    fakeServer({
      'GET /inventory/stock': { data: { data: [{ id: 7, name: 'Ornidaz 500 Tablet', code: 'I901', stock: 4 }], total: 1, last_page: 1 } },
      'GET /inventory/batches': {
        data: { data: [{ id: 70, item_id: 7, batch_no: 'OZ2701', expiry_date: '2030-01-31', mrp: 60, quantity: 4 }] },
      },
    });
    render(
      <InTab permissions={['inventory.view', 'inventory.adjust']}>
        <StockScreen />
      </InTab>,
    );
    fireEvent.doubleClick(await screen.findByText('Ornidaz 500 Tablet'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Batches - Ornidaz 500 Tablet')).toBeInTheDocument();
    expect(await within(dialog).findByText('OZ2701')).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'Adjust' })).toHaveAttribute('title', 'Adjust this batch');
  });
});
