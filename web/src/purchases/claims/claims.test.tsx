import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import amounts from '../../../../fixtures/claim-amounts.json';
import { apiClient } from '../../core/http';
import type { Claim, ExpiryClaimRow, ItemLookupHit, OutstandingBill } from '../../core/records';
import { today, useShortcut } from '../../kit';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { ClaimDetail } from './ClaimDetail';
import { ClaimForm } from './ClaimForm';
import { ClaimPrint } from './ClaimPrint';
import { ClaimSettle } from './ClaimSettle';
import ClaimsScreen from './ClaimsScreen';
import {
  addExpiryRows,
  checkClaim,
  claimInput,
  claimTotals,
  emptyHeader,
  footerText,
  lineAmount,
  lineFromPick,
  receiptBody,
  receiptDefaults,
  type ClaimFormLine,
} from './claim-rules';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const MANAGER = ['claims.manage', 'purchase.view'];

const claim = (over: Partial<Claim> = {}): Claim => ({
  id: 4,
  claim_no: 'CM-2027-000004',
  claim_date: '2027-01-10',
  claim_type: 'tax_invoice',
  supplier_id: 3,
  supplier: { name: 'Mysuru Medico Distributors', gstin: '29EEEEE4444E1Z5', address: '12 Market Road' },
  reason: 'expiry',
  remarks: '',
  status: 'pending',
  taxable_amount: 55,
  cgst: 3.3,
  sgst: 3.3,
  igst: 0,
  total_amount: 61.6,
  received_amount: 0,
  written_off_amount: 0,
  balance_amount: 61.6,
  credit_note_no: null,
  items: [
    {
      id: 1,
      item_id: 5,
      item: { name: 'Paracip 500 Tablet', pack_size: '10' },
      batch_id: null,
      batch_no: null,
      expiry_date: null,
      quantity: 10,
      free_qty: 2,
      rate: 5.5,
      mrp: 30,
      gst_rate: 12,
      amount: 61.6,
    },
  ],
  ...over,
});

const hit = (over: Partial<ItemLookupHit> = {}): ItemLookupHit => ({
  id: 5,
  name: 'Paracip 500 Tablet',
  pack_size: '10',
  gst_rate: 12,
  mrp: 30,
  sale_rate: 27,
  stock: 14,
  batches: [
    { id: 21, batch_no: 'P1', expiry_date: '2027-03-31', quantity: 9, mrp: 32, sale_rate: 27, cost: 21.5 },
    { id: 22, batch_no: 'P2', expiry_date: '2027-08-31', quantity: 5, mrp: '', sale_rate: 27, cost: null },
  ],
  ...over,
});

const expiryRow = (over: Partial<ExpiryClaimRow> = {}): ExpiryClaimRow => ({
  item_id: 8,
  item_name: 'Allerfree Syrup',
  batch_id: 31,
  batch_no: 'ALS-X01',
  expiry_date: '2026-11-30',
  quantity: 6,
  free_qty: 0,
  rate: 50,
  mrp: 75,
  gst_rate: 12,
  purchase_id: 70,
  expired: true,
  ...over,
});

function renderIn(node: React.ReactNode, routes: Record<string, Route>, permissions = MANAGER) {
  const server = fakeServer(routes);
  render(<InTab permissions={permissions}>{node}</InTab>);
  return server;
}

const SUPPLIERS: Route = { data: { data: [{ id: 3, name: 'Mysuru Medico Distributors' }] } };

async function chooseSupplier(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText('Supplier'), 'Mys');
  await user.click(await screen.findByRole('option', { name: /Mysuru Medico/ }));
}

describe('amounts', () => {
  it.each(amounts.claim_amounts)('$name', (c) => {
    const lines = c.lines.map((l) => ({ quantity: String(l.quantity), rate: String(l.rate), gst_rate: String(l.gst_rate) }));
    expect(claimTotals(lines, c.claim_type)).toEqual({ taxable: c.expected.taxable, gst: c.expected.gst, total: c.expected.total });
    expect(lines.map((l) => lineAmount(l, c.claim_type))).toEqual(c.expected.line_amounts);
  });

  it('writes the footer of 10 + 2 free at 5.50 with GST 12', () => {
    const line = { quantity: '10', rate: '5.5', gst_rate: '12' };
    expect(footerText(claimTotals([line], 'tax_invoice'))).toBe('Taxable ₹55.00 · GST ₹6.60 · Total ₹61.60');
    expect(footerText(claimTotals([line], 'delivery_challan'))).toBe('Taxable ₹55.00 · GST ₹0.00 · Total ₹55.00');
  });

  it('a challan drops the GST column and the footer GST but still sends gst_rate', async () => {
    const user = userEvent.setup();
    const server = renderIn(<ClaimForm claim={claim()} onClose={() => undefined} onSaved={() => undefined} />, {
      'GET /suppliers': SUPPLIERS,
      'PUT /claims/4': { data: { data: { id: 4, claim_no: 'CM-2027-000004' } } },
    });
    expect(screen.getByText('Taxable ₹55.00 · GST ₹6.60 · Total ₹61.60')).toBeInTheDocument();
    expect(screen.getByRole('columnheader', { name: 'GST%' })).toBeInTheDocument();
    expect(screen.getByRole('row', { name: /Paracip/ })).toHaveTextContent('61.60');
    await user.selectOptions(screen.getByLabelText('Type'), 'delivery_challan');
    expect(screen.queryByRole('columnheader', { name: 'GST%' })).toBeNull();
    expect(screen.getByText('Taxable ₹55.00 · GST ₹0.00 · Total ₹55.00')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Save claim/ }));
    await waitFor(() => expect(server.callsTo('PUT /claims/4')).toHaveLength(1));
    expect(server.callsTo('PUT /claims/4')[0].body).toMatchObject({
      claim_type: 'delivery_challan',
      items: [{ item_id: 5, quantity: 10, free_qty: 2, rate: 5.5, gst_rate: 12, batch_id: null }],
    });
    expect(await screen.findByText('Claim memo CM-2027-000004 saved - stock taken out')).toBeInTheDocument();
  });
});

describe('lines from a pick', () => {
  it('a batch gives its whole stock, its cost (empty when none) and its MRP, else the item’s', () => {
    const item = hit();
    const [first, second] = lineFromPick(lineFromPick([], item, item.batches[0]), item, item.batches[1]);
    expect(first).toMatchObject({ batch_id: 21, batch_no: 'P1', expiry_date: '2027-03-31', quantity: '9', free_qty: '0', rate: '21.5', mrp: '32', gst_rate: '12' });
    expect(second).toMatchObject({ batch_id: 22, quantity: '5', rate: '', mrp: '30' });
    expect(lineFromPick([], item, null)[0]).toMatchObject({ batch_id: null, batch_no: null, quantity: '1', rate: '', mrp: '30' });
  });

  it('two batches open the chooser; "No batch" adds quantity 1 without a batch; one batch adds at once', async () => {
    const user = userEvent.setup();
    let answer = hit();
    renderIn(<ClaimForm onClose={() => undefined} onSaved={() => undefined} />, {
      'GET /suppliers': SUPPLIERS,
      'GET /items/lookup': (call) => {
        expect(call.params).toMatchObject({ include_empty: 1 });
        return { data: { data: [answer] } };
      },
    });
    await user.type(screen.getByPlaceholderText('Add item / batch to claim…'), 'para');
    await user.click(within(await screen.findByRole('grid', { name: 'Items found' })).getByRole('row', { name: /Paracip 500 Tablet/ }));
    const chooser = await screen.findByRole('dialog', { name: 'Batch of Paracip 500 Tablet' });
    expect(within(chooser).getByText('stock 9')).toBeInTheDocument();
    await user.click(within(chooser).getByText('No batch (goods not in stock)'));
    expect(screen.queryByRole('dialog', { name: 'Batch of Paracip 500 Tablet' })).toBeNull();
    expect(screen.getByLabelText('Qty of line 1')).toHaveValue('1');
    expect(screen.getByRole('row', { name: /Paracip/ })).toHaveTextContent('-');

    answer = hit({ batches: [hit().batches[0]] });
    await user.type(screen.getByPlaceholderText('Add item / batch to claim…'), 'para');
    await user.click(within(await screen.findByRole('grid', { name: 'Items found' })).getByRole('row', { name: /Paracip 500 Tablet/ }));
    expect(screen.getByLabelText('Qty of line 2')).toHaveValue('9');
    expect(screen.getByLabelText('Rate of line 2')).toHaveValue('21.5');
  });
});

describe('load expiry stock', () => {
  it('appends each batch once with its remark and makes the reason expiry', () => {
    const rows = [expiryRow(), expiryRow({ batch_id: 32, batch_no: 'TRM-N02', item_name: 'Tramacip 50', expired: false })];
    const once = addExpiryRows([], rows);
    const twice = addExpiryRows(once, rows);
    expect(twice).toHaveLength(2);
    expect(twice.map((l) => [l.batch_no, l.remarks, l.purchase_id])).toEqual([
      ['ALS-X01', 'expired', 70],
      ['TRM-N02', 'near expiry', 70],
    ]);
  });

  it('asks for the supplier first, says when there is nothing, and sends the days as a number', async () => {
    const user = userEvent.setup();
    let rows: ExpiryClaimRow[] = [];
    const server = renderIn(<ClaimForm onClose={() => undefined} onSaved={() => undefined} />, {
      'GET /suppliers': SUPPLIERS,
      'GET /claims/expiry': () => ({ data: { data: rows } }),
    });
    await user.click(screen.getByRole('button', { name: 'Load expiry stock' }));
    expect(await screen.findByText('Choose the supplier first')).toBeInTheDocument();
    expect(server.callsTo('GET /claims/expiry')).toHaveLength(0);

    await chooseSupplier(user);
    await user.selectOptions(screen.getByLabelText('Reason'), 'breakage');
    await user.click(screen.getByRole('button', { name: 'Load expiry stock' }));
    expect(await screen.findByText('No expired / near-expiry stock from this supplier')).toBeInTheDocument();
    expect(server.callsTo('GET /claims/expiry')[0].params).toEqual({ supplier_id: 3, days: 90 });
    expect(screen.getByLabelText('Reason')).toHaveValue('breakage');

    rows = [expiryRow()];
    await user.click(screen.getByRole('button', { name: 'Load expiry stock' }));
    await user.click(screen.getByRole('button', { name: 'Load expiry stock' }));
    await waitFor(() => expect(server.callsTo('GET /claims/expiry')).toHaveLength(3));
    await waitFor(() => expect(screen.getByLabelText('Reason')).toHaveValue('expiry'));
    expect(screen.getAllByText('ALS-X01')).toHaveLength(1);
    expect(screen.getByText('expired')).toBeInTheDocument();

    await user.clear(screen.getByLabelText('days'));
    await user.type(screen.getByLabelText('days'), 'abc');
    await user.click(screen.getByRole('button', { name: 'Load expiry stock' }));
    await waitFor(() => expect(server.callsTo('GET /claims/expiry')).toHaveLength(4));
    expect((server.callsTo('GET /claims/expiry')[3].params as { days: number }).days).toBeNaN();
  });
});

describe('saving', () => {
  it('checks the supplier, then the lines, in that order', () => {
    const line = lineFromPick([], hit(), null);
    expect(checkClaim({ supplier_id: null }, line)).toBe('Select the supplier for this claim');
    expect(checkClaim({ supplier_id: 3 }, [])).toBe('Add at least one item to the claim');
    expect(checkClaim({ supplier_id: 3 }, line)).toBeNull();
    const body = claimInput({ ...emptyHeader('2027-01-15'), supplier_id: 3, supplier_label: 'Mysuru' }, line as ClaimFormLine[]);
    expect(body).toMatchObject({ claim_type: 'tax_invoice', reason: 'expiry', remarks: '', claim_date: '2027-01-15', supplier: 'Mysuru' });
    expect(body.items[0]).toEqual({
      item_id: 5, batch_id: null, purchase_id: null, batch_no: null, expiry_date: null,
      quantity: 1, free_qty: 0, rate: 0, mrp: 30, gst_rate: 12, remarks: null,
    });
  });

  it('says what is missing and sends one request while a save runs', async () => {
    const user = userEvent.setup();
    let release: () => void = () => undefined;
    const server = renderIn(<ClaimForm onClose={() => undefined} onSaved={() => undefined} />, {
      'GET /suppliers': SUPPLIERS,
      'GET /claims/expiry': { data: { data: [expiryRow()] } },
      'POST /claims': () =>
        new Promise((resolve) => {
          release = () => resolve({ status: 201, data: { data: { id: 9, claim_no: 'CM-2027-000009' } } });
        }),
    });
    await user.click(screen.getByRole('button', { name: /Save claim/ }));
    expect(await screen.findByText('Select the supplier for this claim')).toBeInTheDocument();
    await chooseSupplier(user);
    await user.click(screen.getByRole('button', { name: /Save claim/ }));
    expect(await screen.findByText('Add at least one item to the claim')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Load expiry stock' }));
    await screen.findByText('ALS-X01');
    const save = screen.getByRole('button', { name: /Save claim/ });
    fireEvent.click(save);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 's', ctrlKey: true });
    fireEvent.click(save);
    await waitFor(() => expect(server.callsTo('POST /claims')).toHaveLength(1));
    release();
    expect(await screen.findByText('Claim memo CM-2027-000009 saved - stock taken out')).toBeInTheDocument();
    expect(server.callsTo('POST /claims')).toHaveLength(1);
  });
});

describe('detail and list', () => {
  const footerButtons = async () => {
    const print = await screen.findByRole('button', { name: 'Print memo' });
    return within(print.parentElement as HTMLElement)
      .getAllByRole('button')
      .map((b) => b.textContent?.trim());
  };

  it.each([
    ['pending', MANAGER, ['Print memo', 'Edit', 'Cancel']],
    ['received', MANAGER, ['Print memo']],
    ['pending', ['purchase.view'], ['Print memo']],
  ])('a %s memo for %j offers %j', async (status, permissions, labels) => {
    renderIn(<ClaimDetail id={4} onClose={() => undefined} onEdit={() => undefined} />, { 'GET /claims/4': { data: { data: claim({ status }) } } }, permissions);
    expect(await footerButtons()).toEqual(labels);
    expect(screen.getByRole('dialog', { name: `CM-2027-000004 - ${status}` })).toBeInTheDocument();
  });

  it('cancels with a required reason and says the stock came back', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    const server = renderIn(<ClaimDetail id={4} onClose={onClose} onEdit={() => undefined} />, {
      'GET /claims/4': { data: { data: claim() } },
      'POST /claims/4/cancel': { data: { data: claim({ status: 'cancelled' }) } },
    });
    await user.click(await screen.findByRole('button', { name: 'Cancel' }));
    const prompt = await screen.findByRole('dialog', { name: 'Cancel CM-2027-000004' });
    expect(within(prompt).getByText('Reason for cancelling this claim memo?')).toBeInTheDocument();
    await user.type(within(prompt).getByRole('textbox'), 'Supplier refused');
    await user.click(within(prompt).getByRole('button', { name: 'OK' }));
    expect(await screen.findByText('Claim cancelled - stock put back')).toBeInTheDocument();
    expect(server.callsTo('POST /claims/4/cancel')[0].body).toEqual({ reason: 'Supplier refused' });
    expect(onClose).toHaveBeenCalled();
  });

  it('a purchase.view user gets no New and Ctrl+N passes on', async () => {
    const passed = vi.fn(() => undefined);
    function Outer() {
      useShortcut('new', passed);
      return null;
    }
    renderIn(
      <>
        <Outer />
        <ClaimsScreen />
      </>,
      { 'GET /claims': { data: { data: [claim()], total: 1, last_page: 1 } } },
      ['purchase.view'],
    );
    await screen.findByText('CM-2027-000004');
    expect(screen.queryByRole('button', { name: /New claim memo/ })).toBeNull();
    fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true });
    await waitFor(() => expect(passed).toHaveBeenCalled());
    expect(screen.queryByText('New claim memo')).toBeNull();
  });

  it('Ctrl+N opens the new memo for a manager; the list shows kinds and statuses in words', async () => {
    renderIn(<ClaimsScreen />, {
      'GET /claims': { data: { data: [claim({ status: 'written_off', claim_type: 'delivery_challan' })], total: 1, last_page: 1 } },
      'GET /suppliers': SUPPLIERS,
    });
    const row = (await screen.findByText('CM-2027-000004')).closest('tr') as HTMLElement;
    expect(row).toHaveTextContent('Delv Challan');
    expect(within(row).getByText('written off')).toHaveClass('badge-gray');
    fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true });
    expect(await screen.findByRole('dialog', { name: 'New claim memo' })).toBeInTheDocument();
  });
});

describe('the printed memo', () => {
  it('a tax invoice shows its GST parts; received and credit note only when there are some', () => {
    const { container, rerender } = render(<ClaimPrint claim={claim()} shopName="Demo Pharmacy" />);
    const text = () => container.textContent ?? '';
    expect(text()).toContain('CLAIM MEMO (TAX INVOICE)');
    expect(text()).toContain('Taxable 55.00 · CGST 3.30 · SGST 3.30 · IGST 0.00');
    expect(text()).toContain('Total ₹ 61.60');
    expect(text()).not.toContain('Received');
    expect(text()).not.toContain(' · CN ');
    expect(text()).toContain('To: Mysuru Medico Distributors · GSTIN 29EEEEE4444E1Z5');
    expect(text()).toContain('For Demo Pharmacy');
    expect(text()).toContain('Authorised signatory');
    rerender(
      <ClaimPrint
        claim={claim({ claim_type: 'delivery_challan', received_amount: 20, credit_note_no: 'CN-7', supplier: { name: 'Deccan' } })}
        shopName="Demo Pharmacy"
      />,
    );
    expect(text()).toContain('CLAIM MEMO (DELIVERY CHALLAN)');
    expect(text()).not.toContain('CGST');
    expect(text()).not.toContain('GST%');
    expect(text()).toContain('Total ₹ 61.60 · Received 20.00 · CN CN-7');
    expect(text()).not.toContain('GSTIN');
  });
});

describe('settlement', () => {
  const bill: OutstandingBill = { id: 70, entry_no: 'PUR-0701', invoice_no: 'MMD/7781', invoice_date: '2026-12-06', net_amount: 952, balance: 952 };
  const open500 = claim({ id: 6, claim_no: 'CM-2027-000001', total_amount: 500, balance_amount: 500, claim_type: 'delivery_challan' });

  it('proposes the balance, a credit note, today and no bill', () => {
    expect(receiptDefaults(open500, '2027-01-15')).toEqual({
      amount: '500', mode: 'credit_note', credit_note_no: '', credit_note_date: '2027-01-15', purchase_id: null, write_off_rest: false,
    });
    expect(receiptBody({ ...receiptDefaults(open500, '2027-01-15'), amount: '' }).amount).toBe(0);
  });

  it('receives 300 with the rest written off, and keeps the dialog on a refusal', async () => {
    const user = userEvent.setup();
    let refuse = true;
    const server = renderIn(<ClaimSettle mode="receive" />, {
      'GET /claims': { data: { data: [open500], total: 1, last_page: 1 } },
      'GET /suppliers': SUPPLIERS,
      'GET /claims/outstanding-bills': { data: { data: [bill] } },
      'POST /claims/6/receive': () =>
        refuse ? { status: 422, data: { message: 'Amount cannot exceed the balance.', errors: { amount: ['Amount cannot exceed the balance.'] } } } : { data: { data: {} } },
    });
    expect(await screen.findByRole('heading', { name: 'Claim Received - Adjust against outstanding purchase bill' })).toBeInTheDocument();
    await user.click(await screen.findByRole('button', { name: 'Receive / adjust' }));
    const dialog = await screen.findByRole('dialog', { name: 'Claim received - CM-2027-000001 (balance ₹500.00)' });
    const amount = within(dialog).getByLabelText('Amount received (₹)');
    await waitFor(() => expect(amount).toHaveFocus());
    expect(amount).toHaveValue('500');
    expect(within(dialog).getByLabelText('Received as')).toHaveValue('credit_note');
    expect(within(dialog).getByLabelText('CN date')).toHaveValue(today());
    expect(within(dialog).getByLabelText('Do not adjust against a bill')).toBeChecked();
    await user.clear(amount);
    await user.type(amount, '300');
    await user.click(within(dialog).getByRole('checkbox'));
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Amount cannot exceed the balance.')).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: /Claim received/ })).toBeInTheDocument();
    expect(within(dialog).getByLabelText('Amount received (₹)')).toHaveValue('300');
    expect(within(dialog).getByRole('checkbox')).toBeChecked();
    refuse = false;
    await user.click(within(dialog).getByLabelText('Bill MMD/7781'));
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Claim receipt saved')).toBeInTheDocument();
    expect(screen.queryByRole('dialog', { name: /Claim received/ })).toBeNull();
    const bodies = server.callsTo('POST /claims/6/receive').map((c) => c.body);
    expect(bodies[0]).toEqual({ amount: 300, mode: 'credit_note', credit_note_no: null, credit_note_date: today(), purchase_id: null, write_off_rest: true });
    expect(bodies[1]).toEqual({ amount: 300, mode: 'credit_note', credit_note_no: null, credit_note_date: today(), purchase_id: 70, write_off_rest: true });
    expect(server.callsTo('GET /claims')[0].params).toMatchObject({ open: true });
  });

  it('without unpaid bills offers only "Do not adjust against a bill"', async () => {
    const user = userEvent.setup();
    renderIn(<ClaimSettle mode="receive" />, {
      'GET /claims': { data: { data: [open500], total: 1, last_page: 1 } },
      'GET /suppliers': SUPPLIERS,
      'GET /claims/outstanding-bills': { data: { data: [] } },
    });
    await user.click(await screen.findByRole('button', { name: 'Receive / adjust' }));
    const dialog = await screen.findByRole('dialog', { name: /Claim received/ });
    expect(within(dialog).getAllByRole('radio')).toHaveLength(1);
    expect(within(dialog).getByLabelText('Do not adjust against a bill')).toBeChecked();
  });

  it('the write-off screen lists the same claims with "Write off" and sends what is typed', async () => {
    const user = userEvent.setup();
    const server = renderIn(<ClaimSettle mode="writeoff" />, {
      'GET /claims': { data: { data: [open500], total: 1, last_page: 1 } },
      'GET /suppliers': SUPPLIERS,
      'POST /claims/6/write-off': { data: { data: {} } },
    });
    expect(await screen.findByRole('heading', { name: 'Write Off / Settle Claim' })).toBeInTheDocument();
    const row = (await screen.findByText('CM-2027-000001')).closest('tr') as HTMLElement;
    expect(row).toHaveTextContent('pending');
    await user.click(within(row).getByRole('button', { name: 'Write off' }));
    const dialog = await screen.findByRole('dialog', { name: 'Write off - CM-2027-000001' });
    expect(within(dialog).getByLabelText('Amount (₹)')).toHaveValue('500');
    expect(dialog).toHaveTextContent('Posts Stock Adjustment / Loss Dr, Supplier Cr for the amount the supplier will not pay.');
    await user.click(within(dialog).getByRole('button', { name: 'Write off' }));
    expect(await screen.findByText('Written off')).toBeInTheDocument();
    expect(server.callsTo('POST /claims/6/write-off')[0].body).toEqual({ amount: 500, remarks: null });
  });
});
