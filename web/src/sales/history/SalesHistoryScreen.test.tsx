// The sales history against a fake Shop Server: paging, return mode, the return dialog's
// refusals and the printed date.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import type { Sale } from '../../core/records';
import { today } from '../../kit';
import SalesHistoryScreen from './SalesHistoryScreen';


const RIGHTS = ['sales.view', 'sales.create', 'sales.return', 'sales.cancel'];

function bill(id: number, extra: Partial<Sale> = {}): Sale {
  return {
    id,
    invoice_no: `SALE-2026-${String(id).padStart(6, '0')}`,
    bill_date: today(),
    status: 'final',
    document_type: 'invoice',
    sale_type: 'retail',
    customer_name: `Customer ${id}`,
    gross_amount: 100,
    item_discount: 0,
    bill_discount: 0,
    taxable_amount: 89.29,
    cgst: 5.36,
    sgst: 5.35,
    igst: 0,
    round_off: 0,
    net_amount: 100,
    paid_amount: 100,
    balance_amount: 0,
    print_count: 0,
    items: [
      { id: 1, item_name: 'Paracip 500', batch_no: 'P1', quantity: 10, returned_qty: 4, amount: 100, rate: 10 },
      { id: 2, item_name: 'Amoxil 250', batch_no: 'A1', quantity: 2, returned_qty: 0, amount: 60, rate: 30 },
    ],
    payments: [],
    returns: [],
    ...extra,
  };
}

const BILLS = Array.from({ length: 60 }, (_, i) => bill(i + 1));
const RETURNED = bill(61, {
  items: [{ id: 1, item_name: 'Paracip 500', quantity: 10, returned_qty: 10, amount: 100, rate: 10 }],
});

function listRoute(rows: Sale[]): Route {
  return (call) => {
    const p = call.params as { page?: number; per_page?: number };
    const per = Number(p.per_page);
    const page = Number(p.page);
    return { data: { data: rows.slice((page - 1) * per, page * per), total: rows.length, last_page: Math.ceil(rows.length / per) } };
  };
}

function setup({
  rows = BILLS,
  routes = {},
  params = {},
  settings = {},
}: { rows?: Sale[]; routes?: Record<string, Route>; params?: Record<string, unknown>; settings?: Record<string, unknown> } = {}) {
  const detail: Record<string, Route> = {};
  for (const s of [...rows, RETURNED]) detail[`GET /sales/${s.id}`] = { data: { data: s } };
  const server = fakeServer({ 'GET /sales': listRoute(rows), ...detail, ...routes });
  render(
    <InTab permissions={RIGHTS} settings={settings} tab={{ params, nonce: 1, moduleKey: 'sales-history' }}>
      <SalesHistoryScreen />
    </InTab>,
  );
  return server;
}

const openRow = async (invoice: string) => {
  const cell = await screen.findByText(invoice);
  await userEvent.dblClick(cell.closest('tr') as HTMLElement);
};

describe('the list', () => {
  it('counts 60 bills over three pages of 25, asking in the server order', async () => {
    const server = setup();
    expect(await screen.findByText('60 bills')).toBeTruthy();
    expect(await screen.findByText(/page 1 of 3/)).toBeTruthy();
    const params = server.callsTo('GET /sales').at(-1)?.params as Record<string, unknown>;
    expect(params).toMatchObject({ page: 1, per_page: 25, dir: 'asc', from: `${today().slice(0, 8)}01`, to: today() });
    expect(params).not.toHaveProperty('sort');
  });
});

describe('return mode', () => {
  it('a saleId opens that bill without its return dialog and leaves return mode', async () => {
    setup({ params: { mode: 'return', saleId: 3 } });
    expect(await screen.findByText('Sale detail')).toBeTruthy();
    expect(await screen.findByText(BILLS[2].invoice_no, { selector: 'strong' })).toBeTruthy();
    expect(screen.queryByText(/^Sales return - /)).toBeNull();
    expect(screen.queryByText(/Pick a bill to return/)).toBeNull();
  });

  it('a returnable bill opens its return dialog; a fully returned one only its detail', async () => {
    setup({ rows: [bill(1), RETURNED], params: { mode: 'return' } });
    expect(await screen.findByText(/Pick a bill to return/)).toBeTruthy();
    await openRow(RETURNED.invoice_no);
    expect(await screen.findByText('Sale detail')).toBeTruthy();
    expect(screen.queryByText(/^Sales return - /)).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Close (Esc)' }));
    await openRow(BILLS[0].invoice_no);
    expect(await screen.findByText(`Sales return - ${BILLS[0].invoice_no}`)).toBeTruthy();
  });
});

describe('the return dialog', () => {
  it('shows every message of a refusal and keeps what was typed', async () => {
    const server = setup({
      rows: [bill(1)],
      routes: {
        'POST /sales/1/returns': {
          status: 422,
          data: { message: 'One.', errors: { 'items.0.quantity': ['One.', 'Two.'], 'items.1.quantity': ['Three.'], reason: ['Four.'] } },
        },
      },
    });
    await openRow(BILLS[0].invoice_no);
    await userEvent.click(await screen.findByRole('button', { name: 'Return' }));
    const box = await screen.findByLabelText('Return quantity for Paracip 500');
    await userEvent.click(screen.getByRole('button', { name: /Save return/ }));
    expect(await screen.findByText('Enter a quantity for at least one line.')).toBeTruthy();
    await userEvent.type(box, '6.001');
    await userEvent.click(screen.getByRole('button', { name: /Save return/ }));
    expect(await screen.findByText('A return quantity exceeds what can be returned.')).toBeTruthy();
    expect(server.callsTo('POST /sales/1/returns')).toHaveLength(0);
    await userEvent.clear(box);
    await userEvent.type(box, '2');
    await userEvent.click(screen.getByRole('button', { name: /Save return/ }));
    expect(await screen.findByText('One. Two. Three. Four.')).toBeTruthy();
    expect((box as HTMLInputElement).value).toBe('2');
    expect(server.callsTo('POST /sales/1/returns')[0].body).toEqual({
      id: 1,
      items: [{ sale_item_id: 1, quantity: 2 }],
      refund_mode: 'cash',
      reason: null,
    });
  });
});

describe('the printed date', () => {
  it('an emptied box sends null', async () => {
    const server = setup({
      rows: [bill(1, { print_date: today() })],
      settings: { flagship_enabled: true },
      routes: { 'POST /sales/1/print-date': { data: { data: {} } } },
    });
    await openRow(BILLS[0].invoice_no);
    await userEvent.click(await screen.findByRole('button', { name: 'Change printed date' }));
    const dialog = (await screen.findByText(/^Printed date for/)).closest('[role="dialog"]') as HTMLElement;
    fireEvent.change(within(dialog).getByLabelText('Printed date'), { target: { value: '' } });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('POST /sales/1/print-date')).toHaveLength(1));
    expect(server.callsTo('POST /sales/1/print-date')[0].body).toEqual({ print_date: null });
  });
});
