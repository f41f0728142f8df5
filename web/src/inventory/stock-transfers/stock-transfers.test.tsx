import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { TransferBatchPicker } from './TransferBatchPicker';
import { TransferChallan } from './TransferChallan';
import { TransferDetail } from './TransferDetail';
import { TransferEditor } from './TransferEditor';
import { challanLines, challanTotals, lossText, pastForm, totalsText } from './transfer-detail';
import { NEW_EDITOR, editorError, editorReducer, type EditorState } from './transfer-editor';
import type { StockTransfer } from './transfer-records';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const hit = { id: 5, name: 'Scanwell 10 Tablet', pack_size: '10 Tab', batches: [] };

function editor(mode: 'send' | 'request', ...steps: Parameters<typeof editorReducer>[1][]): EditorState {
  return steps.reduce(editorReducer, editorReducer(NEW_EDITOR, { type: 'mode', mode }));
}

describe('transfer editor state', () => {
  it('adds to an automatic line of the same item; after a batch is chosen a new line starts', () => {
    let s = editor('send', { type: 'add', hit }, { type: 'add', hit });
    expect(s.lines).toHaveLength(1);
    expect(s.lines[0].quantity).toBe('2');
    s = editorReducer(s, { type: 'line', key: s.lines[0].key, patch: { batch_id: 9 } });
    s = editorReducer(s, { type: 'add', hit });
    expect(s.lines.map((l) => [l.batch_id, l.quantity])).toEqual([
      [9, '2'],
      [null, '1'],
    ]);
  });

  it('resets batches when the branch changes in request mode only; a mode change empties the lines', () => {
    const chosen = (mode: 'send' | 'request') => {
      const s = editor(mode, { type: 'branch', branchId: 2 }, { type: 'add', hit });
      return editorReducer(s, { type: 'line', key: s.lines[0].key, patch: { batch_id: 9 } });
    };
    expect(editorReducer(chosen('request'), { type: 'branch', branchId: 4 }).lines[0].batch_id).toBeNull();
    expect(editorReducer(chosen('send'), { type: 'branch', branchId: 4 }).lines[0].batch_id).toBe(9);
    expect(editorReducer(chosen('send'), { type: 'mode', mode: 'request' }).lines).toEqual([]);
  });

  it('stops a save at the first missing piece', () => {
    expect(editorError(editor('send'))).toBe('Choose the receiving branch.');
    expect(editorError(editor('request'))).toBe('Choose the branch to request from.');
    expect(editorError(editor('send', { type: 'branch', branchId: 2 }))).toBe('Add at least one item.');
    const s = editor('send', { type: 'branch', branchId: 2 }, { type: 'add', hit });
    expect(editorError(editorReducer(s, { type: 'line', key: s.lines[0].key, patch: { quantity: '0' } }))).toBe(
      'Every line needs a quantity.',
    );
    expect(editorError(s)).toBeNull();
  });
});

const line = (over: Record<string, unknown> = {}) => ({
  id: 11,
  item_id: 5,
  item: { name: 'Scanwell 10 Tablet', pack_size: '10 Tab', hsn_code: '3004' },
  batch_id: null,
  batch_no: null,
  expiry_date: null,
  mrp: 40,
  purchase_rate: 24,
  effective_rate: 0,
  qty_requested: 10,
  qty_approved: null,
  qty_dispatched: 0,
  qty_received: 0,
  qty_damaged: 0,
  qty_short: 0,
  remarks: null,
  ...over,
});

const transfer = (over: Partial<StockTransfer> = {}): StockTransfer => ({
  id: 3,
  transfer_no: 'TRF-2027-000003',
  status: 'requested',
  direction: 'outgoing',
  from_branch_id: 3,
  to_branch_id: 4,
  from_branch: { name: 'Main' },
  to_branch: { name: '<img src=x onerror=alert(1)>' },
  items: [line()],
  totals: { lines: 1, qty_requested: 10, qty_dispatched: 0, qty_received: 0, value: 240 },
  loss_value: 0,
  can: {},
  ...over,
});

describe('transfer dialog rules', () => {
  it('names the past form of each action', () => {
    expect(['submit', 'approve', 'reject', 'dispatch', 'receive', 'cancel'].map(pastForm)).toEqual([
      'submitted',
      'approved',
      'rejected',
      'dispatched',
      'received',
      'canceled',
    ]);
  });

  it('prints approved quantities and FEFO before dispatch, the dispatched batches after, at the effective else purchase rate', () => {
    const before = challanLines(transfer({ status: 'approved', items: [line({ qty_approved: 6 }), line({ id: 12, qty_approved: 0 })] }));
    expect(before.map((l) => [l.quantity, l.rate, l.value, l.line.batch_id])).toEqual([[6, 24, 144, null]]);
    const after = challanLines(
      transfer({
        status: 'dispatched',
        items: [line({ batch_id: 7, batch_no: 'SW-101', qty_approved: 6, qty_dispatched: 4, effective_rate: 25.5 }), line({ id: 12, qty_dispatched: 0 })],
      }),
    );
    expect(after.map((l) => [l.quantity, l.rate, l.value])).toEqual([[4, 25.5, 102]]);
    expect(challanTotals(after)).toEqual({ quantity: 4, mrp: 160, value: 102 });
  });

  it('writes the totals line and the loss apart', () => {
    const t = transfer({ totals: { lines: 2, qty_requested: 15, qty_dispatched: 10, qty_received: 7, value: 1234.5 }, loss_value: 72 });
    expect(totalsText(t) + lossText(t)).toBe('Lines 2 · Requested 15 · Dispatched 10 · Received 7 · Value ₹ 1,234.50 · Loss ₹ 72.00');
    expect(lossText(transfer())).toBeNull();
  });

  it('prints a branch name as text, never as markup', () => {
    const { container } = render(<TransferChallan transfer={transfer({ status: 'approved', items: [line({ qty_approved: 2 })] })} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(container.textContent).toContain('STOCK TRANSFER CHALLAN');
    expect(container.textContent).toContain('FEFO');
  });
});

function mount(node: React.ReactNode) {
  return render(<InTab permissions={['transfers.request', 'transfers.approve', 'transfers.receive']}>{node}</InTab>);
}

describe('TransferBatchPicker', () => {
  it('shows what the batches hold, red when the line asks for more', () => {
    const batches = [
      { id: 1, batch_no: 'A', expiry_date: '2028-01-31', quantity: 10 },
      { id: 2, batch_no: 'B', expiry_date: null, quantity: 4 },
    ];
    const base = { key: 1, item_id: 5, name: 'X', batch_id: null, remarks: '', batches };
    const { rerender } = mount(<TransferBatchPicker mode="send" line={{ ...base, quantity: '15' }} sendingBranch={3} onChange={() => undefined} />);
    expect(screen.getByText('avail. 14').className).toContain('neg');
    expect(screen.getByRole('option', { name: 'B · exp - · 4' })).toBeTruthy();
    rerender(
      <InTab permissions={['transfers.request']}>
        <TransferBatchPicker mode="send" line={{ ...base, quantity: '14', batch_id: 2 }} sendingBranch={3} onChange={() => undefined} />
      </InTab>,
    );
    expect(screen.getByText('avail. 14').className).not.toContain('neg');
    rerender(
      <InTab permissions={['transfers.request']}>
        <TransferBatchPicker mode="request" line={{ ...base, quantity: '1' }} sendingBranch={null} onChange={() => undefined} />
      </InTab>,
    );
    expect(screen.getByText('Choose branch')).toBeTruthy();
  });
});

describe('TransferEditor', () => {
  const routes = (extra: Record<string, Route> = {}): Record<string, Route> => ({
    'GET /branches': { data: { data: [{ id: 3, name: 'Main' }, { id: 4, name: 'Camp', code: 'C', is_active: true }] } },
    ...extra,
  });

  it('edits a draft: Save & submit puts the lines, then submits', async () => {
    const server = fakeServer(routes({ 'PUT /transfers/3': { data: {} }, 'POST /transfers/3/submit': { data: {} } }));
    const saved = vi.fn();
    mount(
      <TransferEditor
        transfer={transfer({ status: 'draft', reason: 'Low', items: [line({ batch_id: null, qty_requested: 4, remarks: 'x' })] })}
        onClose={() => undefined}
        onSaved={saved}
      />,
    );
    expect(await screen.findByText('Edit TRF-2027-000003')).toBeTruthy();
    await userEvent.click(screen.getByText('Save & submit'));
    await waitFor(() => expect(saved).toHaveBeenCalledWith(3));
    expect(server.calls.filter((c) => c.method !== 'GET').map((c) => `${c.method} ${c.url}`)).toEqual([
      'PUT /transfers/3',
      'POST /transfers/3/submit',
    ]);
    expect(server.callsTo('PUT /transfers/3')[0].body).toEqual({
      reason: 'Low',
      notes: null,
      items: [{ item_id: 5, batch_id: null, quantity: 4, remarks: 'x' }],
    });
  });

  it('refuses a line of quantity 0 before sending anything', async () => {
    const server = fakeServer(routes());
    mount(<TransferEditor transfer={transfer({ status: 'draft' })} onClose={() => undefined} onSaved={() => undefined} />);
    const qty = await screen.findByLabelText('Qty');
    fireEvent.change(qty, { target: { value: '0' } });
    await userEvent.click(screen.getByText('Save draft'));
    expect(screen.getByText('Every line needs a quantity.')).toBeTruthy();
    expect(server.calls.filter((c) => c.method !== 'GET')).toEqual([]);
  });
});

describe('TransferDetail', () => {
  it('approves untouched lines at their requested quantities', async () => {
    const server = fakeServer({
      'GET /transfers/3': { data: { data: transfer({ items: [line(), line({ id: 12, qty_requested: 3 })], can: { approve: true, reject: true } }) } },
      'POST /transfers/3/approve': { data: {} },
    });
    mount(<TransferDetail id={3} onClose={() => undefined} />);
    await userEvent.click(await screen.findByText('Approve'));
    await waitFor(() => expect(server.callsTo('POST /transfers/3/approve')).toHaveLength(1));
    expect(server.callsTo('POST /transfers/3/approve')[0].body).toEqual({
      items: [
        { id: 11, qty_approved: 10 },
        { id: 12, qty_approved: 3 },
      ],
    });
    expect(await screen.findByText('Transfer approved.')).toBeTruthy();
    expect(screen.queryByText('Dispatch')).toBeNull();
  });

  it('receives what was typed', async () => {
    const server = fakeServer({
      'GET /transfers/3': { data: { data: transfer({ status: 'dispatched', items: [line({ qty_dispatched: 10 })], can: { receive: true } }) } },
      'POST /transfers/3/receive': { data: {} },
    });
    mount(<TransferDetail id={3} onClose={() => undefined} />);
    fireEvent.change(await screen.findByLabelText('Received'), { target: { value: '7' } });
    fireEvent.change(screen.getByLabelText('Damaged'), { target: { value: '1' } });
    await userEvent.click(screen.getByText('Receive'));
    await waitFor(() => expect(server.callsTo('POST /transfers/3/receive')).toHaveLength(1));
    expect(server.callsTo('POST /transfers/3/receive')[0].body).toEqual({
      items: [{ id: 11, qty_received: 7, qty_damaged: 1, remarks: null }],
    });
  });

  it('dispatches with null for an empty answer and nothing when the prompt is cancelled; cancels with a reason', async () => {
    const server = fakeServer({
      'GET /transfers/3': { data: { data: transfer({ status: 'approved', can: { dispatch: true, cancel: true } }) } },
      'POST /transfers/3/dispatch': { data: {} },
      'POST /transfers/3/cancel': { data: {} },
    });
    mount(<TransferDetail id={3} onClose={() => undefined} />);
    const footer = async () => (await screen.findByText('Challan')).parentElement as HTMLElement;
    await userEvent.click(within(await footer()).getByText('Dispatch'));
    await userEvent.click(within(await screen.findByRole('dialog', { name: 'Dispatch transfer' })).getByText('Cancel'));
    expect(server.callsTo('POST /transfers/3/dispatch')).toHaveLength(0);
    await userEvent.click(within(await footer()).getByText('Dispatch'));
    await userEvent.click(within(await screen.findByRole('dialog', { name: 'Dispatch transfer' })).getByRole('button', { name: 'Dispatch' }));
    await waitFor(() => expect(server.callsTo('POST /transfers/3/dispatch')).toHaveLength(1));
    expect(server.callsTo('POST /transfers/3/dispatch')[0].body).toEqual({ vehicle_no: null });
    await userEvent.click(within(await footer()).getByText('Cancel'));
    const ask = await screen.findByRole('dialog', { name: 'Cancel transfer' });
    await userEvent.type(within(ask).getByRole('textbox'), 'Not needed');
    await userEvent.click(within(ask).getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(server.callsTo('POST /transfers/3/cancel')).toHaveLength(1));
    expect(server.callsTo('POST /transfers/3/cancel')[0].body).toEqual({ reason: 'Not needed' });
    expect(await screen.findByText('Transfer canceled.')).toBeTruthy();
  });
});
