// The label printing screen against a fake Shop Server: a purchase opened by its id, labels per
// pack or loose unit, the checks before printing, the file buttons by template and place.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { barcodeCell, chosenTemplate, expiryText, footerText, jobRequest, rawPrinter } from './label-print';
import LabelsScreen from './LabelsScreen';

vi.setConfig({ testTimeout: 30_000 });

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

function setup(routes: Record<string, Route> = {}, params: Record<string, unknown> = { purchase_id: 7 }) {
  const server = fakeServer({
    'GET /labels/templates': { data: { data: TEMPLATES } },
    'GET /categories': { data: { data: [] } },
    'POST /labels/lines': { data: { data: { lines: [LINE], purchase: { id: 7, entry_no: 'PUR-2027-000001', invoice_no: 'LBL-1' } } } },
    'POST /print-jobs': { data: { data: { id: 1 } } },
    ...routes,
  });
  render(
    <InTab permissions={['labels.print', 'settings.manage']} tab={{ params }}>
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
