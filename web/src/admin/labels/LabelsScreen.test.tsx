// The label printing screen against a fake Shop Server: a purchase opened by its id, labels per
// pack or loose unit, the checks before printing, the file buttons by template and place.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { barcodeCell, chosenTemplate, expiryText, footerText, jobRequest, purchaseOption, rawPrinter, searchLine } from './label-print';
import LabelsScreen from './LabelsScreen';


const ROLL = { media: 'roll', columns: 2, rows: 1, label_width: 38, label_height: 25, page_width: 80, page_height: 25, language: 'tspl', printer: '' };
const SHEET = { ...ROLL, media: 'sheet', columns: 3, rows: 8, page_width: 210, page_height: 297 };
const TEMPLATES = [
  { id: 1, name: 'Roll 2-up', is_default: true, config: ROLL },
  { id: 2, name: 'A4 3 × 8', is_default: false, config: SHEET },
];
const LINE = {
  key: 'p:1',
  item_id: 5,
  batch_id: 9,
  item_name: 'Paracip 500 Tablet',
  pack: '10',
  batch_no: 'LB-1',
  expiry_date: '2029-01-31',
  mrp: 150,
  sale_rate: 140,
  item_barcode: null,
  batch_barcode: null,
  received: 12,
  conversion_factor: 10,
  qty: 12,
  purchase_item_id: 1,
};

const HIT = {
  id: 11,
  name: 'Amoxil 250',
  barcode: null,
  pack_size: '15s',
  gst_rate: 12,
  mrp: '80.00',
  sale_rate: '75.00',
  stock: '20040',
  batches: [
    { id: 901, batch_no: 'AM-1', barcode: '8909000000901', expiry_date: '2028-03-31', quantity: '20000', mrp: '80.00', sale_rate: '75.00' },
    { id: 902, batch_no: 'AM-2', barcode: null, expiry_date: '2029-05-31', quantity: '40', mrp: '84.00', sale_rate: '79.00' },
  ],
};

function setup(routes: Record<string, Route> = {}, params: Record<string, unknown> = { purchase_id: 7 }, permissions = ['labels.print', 'settings.manage']) {
  const server = fakeServer({
    'GET /labels/templates': { data: { data: TEMPLATES } },
    'GET /categories': { data: { data: [] } },
    'POST /labels/lines': { data: { data: { lines: [LINE], purchase: { id: 7, entry_no: 'PUR-2027-000001', invoice_no: 'LBL-1' } } } },
    'POST /print-jobs': { data: { data: { id: 1 } } },
    ...routes,
  });
  render(
    <InTab permissions={permissions} tab={{ params }}>
      <LabelsScreen />
    </InTab>,
  );
  return server;
}

describe('label printing rules', () => {
  it('template choice, footer, request and barcode cells', () => {
    expect(chosenTemplate(TEMPLATES as never, null)?.id).toBe(1);
    expect(chosenTemplate(TEMPLATES as never, 2)?.id).toBe(2);
    expect(footerText(7, TEMPLATES[0] as never, 0)).toBe('7 label(s) · 4 row(s)');
    expect(footerText(20, TEMPLATES[1] as never, 5)).toBe('20 label(s) · 2 sheet(s)');
    expect(footerText(3, null, 0)).toBe('3 label(s)');
    expect(jobRequest([LINE] as never, TEMPLATES[0] as never, 'batch', 7, 'pack', 4).skip).toBe(0);
    expect(barcodeCell(LINE as never, 'batch')).toEqual({ text: 'batch code on print', muted: true });
    expect(barcodeCell(LINE as never, 'item')).toEqual({ text: 'internal EAN-13 on print', muted: true });
    expect(expiryText('2029-01-31')).toBe('01/2029');
    const roll = TEMPLATES[0] as never;
    expect(rawPrinter(roll, { printers: { label_printer: 'Label' } })).toBe('Label');
    expect(rawPrinter({ ...TEMPLATES[0], config: { ...ROLL, printer: 'TSC TE244' } } as never, { printers: { label_printer: 'Label' } })).toBe('TSC TE244');
    expect(rawPrinter(roll, {})).toBe('');
    expect(purchaseOption({ id: 4, entry_no: 'PUR-4', invoice_no: 'INV-9', supplier: { name: 'Medline' } })).toMatchObject({ label: 'PUR-4 · INV-9', sub: 'Medline' });
  });

  it.each([
    ['the matched batch, its quantity clamped to 5000', { matched_batch_id: 901 }, { batch_id: 901, qty: 5000, mrp: 80, batch_barcode: '8909000000901' }],
    ['the second batch when the search matched it', { matched_batch_id: 902 }, { batch_id: 902, qty: 40, mrp: 84, expiry_date: '2029-05-31' }],
    ['the first batch without a match', {}, { batch_id: 901, qty: 5000 }],
    ['no batch: one label, the item\'s price', { batches: [] }, { batch_id: null, qty: 1, mrp: 80, batch_no: null }],
    ['a part quantity rounds up', { batches: [{ ...HIT.batches[1], quantity: '2.5' }] }, { qty: 3 }],
  ])('a searched item takes %s', (_name, over, expected) => {
    const line = searchLine({ ...HIT, ...over } as never, 1234);
    expect(line).toMatchObject({ key: 's:11:1234', conversion_factor: 1, ...expected });
  });
});

describe('LabelsScreen', () => {
  it('opens a purchase: received plus free, per pack or loose unit, and typed counts clamp', async () => {
    const server = setup();
    expect(await screen.findByText('Purchase PUR-2027-000001 · Inv LBL-1')).toBeTruthy();
    expect(server.callsTo('POST /labels/lines')[0].body).toEqual({ source: 'purchase', purchase_id: 7, mode: 'pack' });
    const qty = screen.getByLabelText('Labels of Paracip 500 Tablet') as HTMLInputElement;
    expect(qty.value).toBe('12');
    fireEvent.change(screen.getByDisplayValue('Strip / pack'), { target: { value: 'unit' } });
    expect(qty.value).toBe('120');
    fireEvent.change(qty, { target: { value: '9999' } });
    expect(qty.value).toBe('5000');
    fireEvent.change(qty, { target: { value: '0' } });
    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    expect(await screen.findByText('Enter a label quantity for at least one line.')).toBeTruthy();
    expect(server.callsTo('POST /labels/jobs')).toHaveLength(0);
  });

  it('no thermal button in a browser; ZPL and TSPL need a roll', async () => {
    setup();
    await screen.findByText('Purchase PUR-2027-000001 · Inv LBL-1');
    expect(screen.queryByRole('button', { name: 'Thermal printer' })).toBeNull();
    expect((screen.getByRole('button', { name: 'TSPL' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(screen.getByDisplayValue('Roll 2-up (default)'), { target: { value: '2' } });
    await waitFor(() => expect((screen.getByRole('button', { name: 'TSPL' }) as HTMLButtonElement).disabled).toBe(true));
    expect(screen.getByRole('button', { name: 'ZPL' }).getAttribute('title')).toBe('Needs a roll template');
    expect(screen.getByText('12 label(s) · 1 sheet(s)')).toBeTruthy();
  });

  it('a failed file keeps the lines and shows the server message', async () => {
    setup({ 'POST /labels/jobs': { status: 422, data: { message: 'The labels must be a whole number from 0 to 5000.' } } });
    await screen.findByText('Purchase PUR-2027-000001 · Inv LBL-1');
    fireEvent.click(screen.getByRole('button', { name: 'PDF' }));
    expect(await screen.findByText('The labels must be a whole number from 0 to 5000.')).toBeTruthy();
    expect(screen.getByLabelText('Labels of Paracip 500 Tablet')).toBeTruthy();
  });
});

describe('LabelsScreen: adding lines', () => {
  const RACK_LINE = { ...LINE, key: 'b:9', received: null, conversion_factor: 1, qty: 3, purchase_item_id: undefined };

  it('one batch added twice by "Add" is one line, picked twice by search two; the batch can be changed', async () => {
    const server = setup(
      {
        'POST /labels/lines': { data: { data: { lines: [RACK_LINE] } } },
        'GET /items/lookup': { data: { data: [{ ...HIT, matched_batch_id: 901 }] } },
      },
      {},
    );
    const user = userEvent.setup();
    fireEvent.change(await screen.findByLabelText('Add by'), { target: { value: 'rack' } });
    await user.type(screen.getByPlaceholderText('Rack, e.g. A-12'), 'A-12');
    const add = screen.getByRole('button', { name: 'Add' });
    await user.click(add);
    expect(await screen.findByText('1 line(s) added.')).toBeTruthy();
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    await user.click(add);
    await waitFor(() => expect(server.callsTo('POST /labels/lines')).toHaveLength(2));
    expect(server.callsTo('POST /labels/lines')[0].body).toEqual({ source: 'rack', rack: 'A-12' });
    expect(screen.getAllByLabelText('Labels of Paracip 500 Tablet')).toHaveLength(1);

    const search = screen.getByPlaceholderText('Add item - scan barcode / batch label or type name…');
    await user.type(search, '8909000000901{Enter}');
    await screen.findByLabelText('Labels of Amoxil 250');
    await user.type(search, '8909000000901{Enter}');
    await waitFor(() => expect(screen.getAllByLabelText('Labels of Amoxil 250')).toHaveLength(2));
    expect(server.callsTo('GET /items/lookup')[0].params).toMatchObject({ include_empty: 1 });
    expect((screen.getAllByLabelText('Labels of Amoxil 250')[0] as HTMLInputElement).value).toBe('5000');
    expect(screen.getByText('10003 label(s) · 5002 row(s)')).toBeTruthy();

    const batch = screen.getAllByLabelText('Batch of Amoxil 250')[0] as HTMLSelectElement;
    expect([...batch.options].map((o) => o.text)).toEqual(['No batch', 'AM-1 · 03/2028 · 20000', 'AM-2 · 05/2029 · 40']);
    fireEvent.change(batch, { target: { value: '902' } });
    const row = batch.closest('tr') as HTMLTableRowElement;
    expect(within(row).getByText('84.00')).toBeTruthy();
    expect(within(row).getByText('05/2029')).toBeTruthy();
    expect(within(row).getByText('batch code on print')).toBeTruthy();
    fireEvent.change(batch, { target: { value: '' } });
    expect(within(row).getByText('internal EAN-13 on print')).toBeTruthy();
  });

  it('a purchase chosen in the picker replaces the lines; clearing it keeps them', async () => {
    const server = setup(
      {
        'GET /purchases': { data: { data: [{ id: 7, entry_no: 'PUR-2027-000001', invoice_no: 'LBL-1', supplier: { name: 'Medline' } }] } },
        'POST /labels/lines': (call) =>
          (call.body as { source: string }).source === 'purchase'
            ? { data: { data: { lines: [LINE] } } }
            : { data: { data: { lines: [RACK_LINE] } } },
      },
      {},
      ['labels.print', 'purchase.view'],
    );
    const user = userEvent.setup();
    expect(screen.queryByRole('button', { name: 'Templates' })).toBeNull();
    await user.type(await screen.findByLabelText('Load purchase / GRN'), 'PUR');
    const option = await screen.findByText('PUR-2027-000001 · LBL-1');
    expect(screen.getByText('Medline')).toBeTruthy();
    await waitFor(() => expect(server.callsTo('GET /purchases').at(-1)?.params).toMatchObject({ search: 'PUR', sort: 'id', dir: 'desc' }));
    await user.click(option);
    // The answer without a purchase names it by its id.
    expect(await screen.findByText('Purchase #7')).toBeTruthy();
    expect(server.callsTo('POST /labels/lines').at(-1)?.body).toEqual({ source: 'purchase', purchase_id: 7, mode: 'pack' });
    expect(screen.getByText('Received')).toBeTruthy();
    const picker = screen.getByLabelText('Load purchase / GRN').closest('label') as HTMLElement;
    await user.click(within(picker).getByRole('button', { name: 'Clear' }));
    expect(await screen.findByText('Barcode / price labels for items and batches')).toBeTruthy();
    expect(screen.getByLabelText('Labels of Paracip 500 Tablet')).toBeTruthy();
  });
});
