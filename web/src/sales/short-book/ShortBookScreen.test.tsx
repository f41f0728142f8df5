// The short book against a fake Shop Server: adding, the selection across filters, closing,
// and who sees "Create PO" and "Delete".
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Call } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import ShortBookScreen from './ShortBookScreen';
import { addedText, statusText, toggled, type ShortBookEntry } from './short-book-rules';


function entry(id: number, name: string, patch: Partial<ShortBookEntry> = {}): ShortBookEntry {
  return {
    id,
    item_id: id,
    item_name: name,
    quantity: 2,
    supplier: null,
    note: '',
    source: 'manual',
    added_by: { name: 'Asha' },
    created_at: '2027-01-15T08:00:00Z',
    status: 'open',
    purchase_order: null,
    ...patch,
  };
}

const ROWS = [entry(1, 'Paracip 500'), entry(2, 'Amlopin 5'), entry(3, 'Otherol', { status: 'ordered', purchase_order: { po_no: 'PO-2027-000001' } })];

function show(permissions: string[], closeStatus = 200) {
  const server = fakeServer({
    'GET /short-book': (call: Call) => {
      const status = (call.params as { status?: string }).status;
      const rows = status ? ROWS.filter((r) => r.status === status) : ROWS;
      return { data: { data: rows, total: rows.length, current_page: 1, per_page: 100, last_page: 1 } };
    },
    'POST /short-book/status': { status: closeStatus, data: closeStatus === 200 ? { data: { closed: 2 } } : { message: 'Entry 9 is not in this shop.' } },
    'GET /suppliers': { data: { data: [] } },
  });
  render(
    <InTab permissions={permissions} tab={{ moduleKey: 'short-book' }}>
      <ShortBookScreen />
    </InTab>,
  );
  return { server, user: userEvent.setup() };
}

describe('the short book', () => {
  it('keeps the selection across filters and closes both entries without a toast', async () => {
    const { server, user } = show(['orders.manage', 'purchase_orders.manage']);
    await user.click(await screen.findByRole('checkbox', { name: 'Select Paracip 500' }));
    await user.click(screen.getByRole('checkbox', { name: 'Select Amlopin 5' }));
    expect(screen.getByRole('button', { name: 'Create PO (2)' })).toBeInTheDocument();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'All');
    await waitFor(() => expect(screen.getByText('ordered · PO-2027-000001')).toBeInTheDocument());
    expect(screen.getByRole('checkbox', { name: 'Select Paracip 500' })).toBeChecked();
    await user.click(screen.getByRole('button', { name: 'Close selected' }));
    await waitFor(() => expect(server.callsTo('POST /short-book/status')).toHaveLength(1));
    expect(server.callsTo('POST /short-book/status')[0].body).toEqual({ ids: [1, 2], status: 'closed' });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Close selected' })).toBeNull());
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('keeps the selection when closing fails, and shows no Create PO without purchase_orders.manage', async () => {
    const { user } = show(['orders.manage'], 422);
    await user.click(await screen.findByRole('checkbox', { name: 'Select Paracip 500' }));
    expect(screen.queryByRole('button', { name: /Create PO/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Close selected' }));
    expect(await screen.findByText('Entry 9 is not in this shop.')).toBeInTheDocument();
    expect(screen.getByRole('checkbox', { name: 'Select Paracip 500' })).toBeChecked();
  });

  it('offers Delete on open rows only', async () => {
    show(['orders.manage']);
    await screen.findByText('Paracip 500');
    expect(screen.getAllByRole('button', { name: 'Delete' })).toHaveLength(2);
  });

  it('words what the server did and the status with its order', () => {
    expect(addedText(true)).toBe('Quantity added to the existing entry');
    expect(addedText(false)).toBe('Added to short book');
    expect(statusText(ROWS[2])).toBe('ordered · PO-2027-000001');
    expect([...toggled(toggled(new Set([1]), 2), 1)]).toEqual([2]);
  });
});
