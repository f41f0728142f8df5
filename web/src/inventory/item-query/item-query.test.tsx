import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import type { TabContextValue } from '../../core/workspace';
import { useShortcut } from '../../kit';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import ItemQuery from './ItemQuery';
import { barWidths, productParams, stockText } from './item-query';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

describe('item query rules', () => {
  it('asks by letter and company; "All" leaves the letter out', () => {
    expect(productParams('M', 4, '')).toEqual({ letter: 'M', manufacturer_id: 4, search: null, per_page: 200 });
    expect(productParams('All', null, 'par')).toEqual({ letter: null, manufacturer_id: null, search: 'par', per_page: 200 });
  });

  it('shows loose units after the whole packs', () => {
    expect(stockText(3, 4)).toBe('3 + 4 loose');
    expect(stockText(3, 0)).toBe('3');
  });

  it('draws bars against the largest month, 0 px in a year without movement', () => {
    expect(barWidths([{ purchase: 60, sales: 120 }, { purchase: 0, sales: 30 }])).toEqual([
      { purchase: 30, sales: 60 },
      { purchase: 0, sales: 15 },
    ]);
    expect(barWidths([{ purchase: 0, sales: 0 }])).toEqual([{ purchase: 0, sales: 0 }]);
  });
});

const stockAction = vi.fn();
function Fallback() {
  useShortcut('stock', () => stockAction());
  return null;
}

const DETAIL = {
  item: { id: 77, name: 'Scanwell 10 Tablet', pack_size: '10 Tab', code: 'SCW10', mrp: 40, sale_rate: 38, gst_rate: 12 },
  stock: 3,
  loose: 4,
  batches: [{ id: 1, sr_no: 1, batch_no: 'SW-101', quantity: 12 }],
  suppliers: [],
  similar: [],
  current_status: null,
};

function screenWith(routes: Record<string, Route>, tab?: Partial<TabContextValue>) {
  const server = fakeServer(routes);
  render(
    <InTab permissions={['query.view']} tab={tab}>
      <Fallback />
      <ItemQuery />
    </InTab>,
  );
  return server;
}

beforeEach(() => stockAction.mockReset());

describe('ItemQuery', () => {
  it('shows the item of the tab parameter even outside the list; F6 opens its sales, not the stock screen', async () => {
    const server = screenWith(
      {
        'GET /query/products': { data: { data: [{ id: 1, name: 'Amoxil 500 Capsule', stock: 5, loose: 0 }] } },
        'GET /query/items/77': { data: { data: DETAIL } },
        'GET /query/items/77/sales': { data: { data: [{ id: 9, date: '2027-01-02', invoice_no: 'INV-9', quantity: 2 }] } },
      },
      { params: { itemId: 77 } },
    );
    expect(await screen.findByText('3 + 4 loose')).toBeTruthy();
    expect(screen.getByText('Scanwell 10 Tablet')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'F6' });
    expect(await screen.findByText('Previous sales (F6)')).toBeTruthy();
    expect(await screen.findByText('INV-9')).toBeTruthy();
    expect(stockAction).not.toHaveBeenCalled();
    expect(server.callsTo('GET /query/items/1')).toHaveLength(0);
  });

  it('passes the keys on without an item, and asks again by letter', async () => {
    const server = screenWith({ 'GET /query/products': { data: { data: [] } } });
    await waitFor(() => expect(server.callsTo('GET /query/products')).toHaveLength(1));
    fireEvent.keyDown(document.body, { key: 'F6' });
    expect(stockAction).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Previous sales (F6)')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'M' }));
    await waitFor(() => expect(server.callsTo('GET /query/products').at(-1)?.params).toMatchObject({ letter: 'M', per_page: 200 }));
    expect(server.callsTo('GET /query/products')[0].params).not.toHaveProperty('letter');
  });

  it('offers Retry when the list or the detail fails', async () => {
    let fail = true;
    screenWith({
      'GET /query/products': () => (fail ? { status: 500, data: { message: 'Database is busy' } } : { data: { data: [{ id: 77, name: 'Scanwell 10 Tablet', stock: 3, loose: 4 }] } }),
      'GET /query/items/77': { status: 500, data: { message: 'Item read failed' } },
    });
    expect(await screen.findByText('Database is busy')).toBeTruthy();
    fail = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Item read failed')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeTruthy();
  });
});
