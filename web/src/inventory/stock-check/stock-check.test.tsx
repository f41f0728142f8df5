import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { apiClient } from '../../core/http';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { StockCheckSheetModal } from './StockCheckSheetModal';
import { countToSend, lineFigures, scanQuantity, scannedBatch, shortageValue, type StockCheckLine } from './stock-check';

const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const batch = (id: number) => ({ id, batch_no: `B${id}`, expiry_date: '2028-01-31', quantity: 5, mrp: 10, sale_rate: 9 });
const line = (book: number, counted: number, extra: Partial<StockCheckLine> = {}): StockCheckLine => ({
  id: book * 100 + counted,
  item: { name: 'Paracip 500 Tablet', pack_size: '10 Tab' },
  batch: { id: 1, batch_no: 'B01A', expiry_date: '2028-01-31', quantity: book },
  counted_qty: counted,
  rate: 5.5,
  ...extra,
});

describe('stock check rules', () => {
  it('takes the matched batch, else the only batch, else asks', () => {
    expect(scannedBatch({ matched_batch_id: 7, batches: [batch(6), batch(7)] })).toBe(7);
    expect(scannedBatch({ matched_batch_id: null, batches: [batch(6)] })).toBe(6);
    expect(scannedBatch({ matched_batch_id: null, batches: [batch(6), batch(7), batch(8)] })).toBeNull();
    expect(scannedBatch({ batches: [] })).toBeNull();
  });

  it.each([
    ['12', 12],
    ['', 1],
    ['0', 1],
    ['x', 1],
    ['-2', -2],
    [' 3 ', 3],
  ])('Qty per scan %j adds %d', (text, quantity) => {
    expect(scanQuantity(text)).toBe(quantity);
  });

  it('values shortages and excesses at the rate; only shortages count', () => {
    const short = lineFigures(line(10, 7), false);
    expect(short).toMatchObject({ difference: -3, value: 16.5, short: true });
    const over = lineFigures(line(4, 6), false);
    expect(over).toMatchObject({ difference: 2, value: 11, short: false });
    expect(shortageValue([line(10, 7), line(4, 6)], false)).toBe(16.5);
  });

  it('reads a posted sheet from its recorded book stock, whatever the batch holds now', () => {
    const posted = line(2, 7, { system_qty: 10, difference: -3 });
    expect(lineFigures(posted, true)).toMatchObject({ book: 10, difference: -3, value: 16.5, short: true });
    expect(shortageValue([posted], true)).toBe(16.5);
    expect(lineFigures(posted, false).difference).toBe(5);
  });

  it('sends a count only when a different number is left in the field', () => {
    expect(countToSend('7', 7)).toBeNull();
    expect(countToSend('', 7)).toBeNull();
    expect(countToSend('  ', 7)).toBeNull();
    expect(countToSend('abc', 7)).toBeNull();
    expect(countToSend('0', 7)).toBe(0);
    expect(countToSend('8.5', 7)).toBe(8.5);
  });
});

describe('StockCheckSheetModal', () => {
  const sheet = (status: string) => ({
    id: 4,
    check_no: 'SC-2027-0004',
    check_date: '2027-01-15',
    status,
    items: [line(10, 7, { id: 31, system_qty: status === 'posted' ? 12 : null, difference: status === 'posted' ? -5 : null })],
  });

  it('sends a changed count on blur and nothing for the same count or an empty field', async () => {
    const server = fakeServer({ 'GET /stock-checks/4': { data: { data: sheet('draft') } }, 'POST /stock-checks/4/scan': { data: {} } });
    render(
      <InTab permissions={['inventory.adjust']}>
        <StockCheckSheetModal id={4} onClose={() => undefined} />
      </InTab>,
    );
    const counted = await screen.findByLabelText('Counted');
    expect(screen.getByText('SC-2027-0004 - draft')).toBeTruthy();
    expect(screen.getByText('Shortage value ₹16.50')).toBeTruthy();
    fireEvent.change(counted, { target: { value: '7' } });
    fireEvent.blur(counted);
    fireEvent.change(counted, { target: { value: '' } });
    fireEvent.blur(counted);
    expect((counted as HTMLInputElement).value).toBe('7');
    expect(server.callsTo('POST /stock-checks/4/scan')).toHaveLength(0);
    fireEvent.change(counted, { target: { value: '9' } });
    fireEvent.blur(counted);
    await waitFor(() => expect(server.callsTo('POST /stock-checks/4/scan')).toHaveLength(1));
    expect(server.callsTo('POST /stock-checks/4/scan')[0].body).toEqual({ batch_id: 1, quantity: 9, set: true });
  });

  it('shows a posted sheet read-only from its recorded book stock', async () => {
    fakeServer({ 'GET /stock-checks/4': { data: { data: sheet('posted') } } });
    render(
      <InTab permissions={['inventory.adjust']}>
        <StockCheckSheetModal id={4} onClose={() => undefined} />
      </InTab>,
    );
    await screen.findByText('SC-2027-0004 - posted');
    expect(screen.queryByLabelText('Counted')).toBeNull();
    expect(screen.queryByText('Post differences')).toBeNull();
    expect(screen.queryByLabelText('Remove')).toBeNull();
    expect(screen.getByText('-5')).toBeTruthy();
    expect(screen.getByText('Shortage value ₹27.50')).toBeTruthy();
  });
});
