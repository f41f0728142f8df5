import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import type { TabContextValue } from '../../core/workspace';
import { useShortcut } from '../../kit';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import ItemMaster from './ItemMaster';


const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const ROWS = [
  { id: 1, name: 'Paracip 500 Tablet', gst_rate: 12, stock: 40, is_active: true, manufacturer: { name: 'Sunrise Pharma' } },
  { id: -900301, source: 'catalog', catalog_id: 900301, name: 'Montair 10 Tablet', gst_rate: 12, stock: 0 },
];

function routes(extra: Record<string, Route> = {}): Record<string, Route> {
  return {
    'GET /items': { data: { data: ROWS, total: 2, last_page: 1 } },
    'GET /items/1': { data: { data: ROWS[0] } },
    'GET /taxes': { data: { data: [{ id: 3, name: 'GST 12%', rate: 12 }] } },
    'GET /items/1/history': { data: { data: [{ date: '2027-01-02', invoice_no: 'INV-7', party: 'Meera', quantity: 2, sale_id: 77 }] } },
    ...extra,
  };
}

const fallback = { edit: vi.fn(), delete: vi.fn() };
function Fallback() {
  useShortcut('edit', () => fallback.edit());
  useShortcut('delete', () => fallback.delete());
  return null;
}
function Screen({ permissions, tab }: { permissions: string[]; tab?: Partial<TabContextValue> }) {
  return (
    <InTab permissions={permissions} tab={tab}>
      <Fallback />
      <ItemMaster />
    </InTab>
  );
}

const rowOf = (name: string) => screen.getByText(name).closest('tr') as HTMLElement;

beforeEach(() => {
  fallback.edit.mockReset();
  fallback.delete.mockReset();
});

describe('ItemMaster', () => {
  it('declines Ctrl+Y on a catalogue row; F4 adopts it and opens the new item', async () => {
    const server = fakeServer(
      routes({
        'POST /items/adopt': { status: 201, data: { data: { id: 31, name: 'Montair 10 Tablet' } } },
        'GET /items/31': { data: { data: { id: 31, name: 'Montair 10 Tablet', gst_rate: '12.00' } } },
      }),
    );
    const user = userEvent.setup();
    render(<Screen permissions={['masters.manage', 'masters.view']} />);
    await screen.findByText('Montair 10 Tablet');
    expect(server.callsTo('GET /items')[0].params).toMatchObject({ with_catalog: 1 });

    await user.click(screen.getByText('Montair 10 Tablet'));
    await user.keyboard('{Control>}y{/Control}');
    expect(fallback.delete).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.keyboard('{F4}');
    const form = await screen.findByRole('dialog');
    await waitFor(() => expect(form).toHaveTextContent('Edit item - Montair 10 Tablet'));
    expect(server.callsTo('POST /items/adopt').map((c) => c.body)).toEqual([{ catalog_id: 900301 }]);
    expect(screen.getByText('"Montair 10 Tablet" added to your shop from the Quillmere masters.')).toBeInTheDocument();
    expect(within(form).getByLabelText(/GST %/)).toHaveValue('12');
  });

  it('asks before deleting by name and says so after', async () => {
    const server = fakeServer(routes({ 'DELETE /items/1': { data: { message: 'Deleted.' } } }));
    const user = userEvent.setup();
    render(<Screen permissions={['masters.manage']} />);
    await screen.findByText('Paracip 500 Tablet');
    await user.click(within(rowOf('Paracip 500 Tablet')).getByRole('button', { name: 'Delete (Ctrl+Y)' }));
    const confirm = await screen.findByRole('dialog');
    expect(confirm).toHaveTextContent('Delete item "Paracip 500 Tablet"?');
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Item deleted')).toBeInTheDocument();
    expect(server.callsTo('DELETE /items/1')).toHaveLength(1);
  });

  it('keeps the values and shows the server message under the field when a save is refused', async () => {
    const server = fakeServer(
      routes({
        'POST /items': { status: 422, data: { message: 'The name field is required.', errors: { name: ['The name field is required.'] } } },
      }),
    );
    const user = userEvent.setup();
    render(<Screen permissions={['masters.manage']} />);
    await screen.findByText('Paracip 500 Tablet');
    await user.keyboard('{F3}');
    const form = await screen.findByRole('dialog');
    expect(form).toHaveTextContent('New item');
    await user.type(within(form).getByLabelText('Brand'), 'Zen');
    await user.keyboard('{Control>}s{/Control}');
    expect(await within(form).findByText('The name field is required.')).toBeInTheDocument();
    expect(within(form).getByLabelText('Brand')).toHaveValue('Zen');
    expect(server.callsTo('POST /items')[0].body).toMatchObject({ name: null, brand: 'Zen', gst_rate: 5, unit: 'NOS' });
  });

  it('acts on the tab parameters again on a new nonce, and never without the right', async () => {
    const server = fakeServer(routes());
    const user = userEvent.setup();
    const view = render(<Screen permissions={['masters.manage']} tab={{ params: { id: 1 }, nonce: 1 }} />);
    expect(await screen.findByDisplayValue('Paracip 500 Tablet')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    view.rerender(<Screen permissions={['masters.manage']} tab={{ params: { id: 1 }, nonce: 2 }} />);
    expect(await screen.findByDisplayValue('Paracip 500 Tablet')).toBeInTheDocument();
    expect(server.callsTo('GET /items/1')).toHaveLength(2);
    view.unmount();

    render(<Screen permissions={['masters.view']} tab={{ params: { mode: 'new' }, nonce: 3 }} />);
    await screen.findAllByText('Paracip 500 Tablet');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows a view-only user no edit controls; Enter on a shop row opens its sales history', async () => {
    const server = fakeServer(routes());
    const user = userEvent.setup();
    render(<Screen permissions={['masters.view']} />);
    await screen.findByText('Paracip 500 Tablet');
    expect(screen.queryByRole('button', { name: /New item/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Edit \(F4\)|Use in my shop|Delete/ })).toBeNull();
    await user.click(screen.getByText('Paracip 500 Tablet'));
    await user.keyboard('{Enter}');
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent('Sales history - Paracip 500 Tablet');
    expect(await within(dialog).findByText('INV-7')).toBeInTheDocument();
    expect(server.callsTo('GET /items/1/history')[0].params).toEqual({ type: 'sale' });
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await user.keyboard('{F4}');
    expect(fallback.edit).toHaveBeenCalled();
  });
});
