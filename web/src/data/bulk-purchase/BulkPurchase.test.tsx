// The bulk purchase screen against a fake Shop Server: choosing and uploading bill files, a
// file the server could not read beside the read ones, the commit of the ready bills with its
// results, the lost commit answer, and removing bills.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import type { ImportJob } from '../../core/records';
import BulkPurchase from './BulkPurchase';
import { BULK_IDS_KEY } from './bulk';


function job(id: number, extra: Partial<ImportJob> = {}): ImportJob {
  return {
    id,
    batch_code: `IMP-20261217-${id}`,
    type: 'purchase_bill',
    source: 'bill',
    status: 'preview',
    original_name: `bill-${id}.csv`,
    total_rows: 3,
    missing_required: [],
    mapping: { item_name: 'Item' },
    options: { supplier_id: 4, detected_supplier: 'Pune Pharma', invoice_no: `INV-${id}`, invoice_date: '2026-12-01', detected_invoice_no: true },
    summary: { valid: 3, warning: 0, error: 0 },
    ...extra,
  };
}

function setup(routes: Record<string, Route>, stored?: number[]) {
  if (stored) localStorage.setItem(BULK_IDS_KEY, JSON.stringify(stored));
  const server = fakeServer({ 'GET /suppliers': { data: { data: [] } }, ...routes });
  render(
    <InTab permissions={['imports.manage']} tab={{ moduleKey: 'bulk-purchase' }}>
      <BulkPurchase />
    </InTab>,
  );
  return server;
}

const rowOf = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;

beforeEach(() => localStorage.clear());

describe('bulk purchase', () => {
  it('uploads the chosen files once each; an unreadable file shows its reason beside the read bill', async () => {
    const server = setup({
      'POST /imports/bulk': {
        data: {
          data: [
            { ok: true, file: 'pune.csv', import: job(7, { original_name: 'pune.csv', options: { supplier_id: 4, detected_supplier: 'Pune Pharma', invoice_no: 'PP-1', detected_invoice_no: true } }) },
            { ok: false, file: 'scan.pdf', error: 'This bill cannot be read on the development server - upload the Excel or CSV file' },
          ],
        },
      },
    });
    const user = userEvent.setup();
    const input = screen.getByTestId('bulk-files');
    const files = [new File(['a,b'], 'pune.csv'), new File(['%PDF'], 'scan.pdf')];
    await user.upload(input, files);
    await user.upload(input, [new File(['a,b'], 'pune.csv')]);
    expect(screen.getByText(/^2 file\(s\): pune\.csv, scan\.pdf · 7 B$/)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Upload 2 file(s)' }));

    expect(await screen.findByText('1 of 2 file(s) read')).toBeTruthy();
    const sent = server.callsTo('POST /imports/bulk')[0].body as FormData;
    expect(sent.getAll('files[]').map((f) => (f as File).name)).toEqual(['pune.csv', 'scan.pdf']);
    expect(sent.get('type')).toBe('purchase_bill');
    expect(sent.has('supplier_id')).toBe(false);

    expect(within(rowOf('scan.pdf')).getByText(/cannot be read on the development server/)).toBeTruthy();
    const bill = rowOf('pune.csv');
    expect(within(bill).getByText('Needs bill details')).toBeTruthy();
    expect(within(bill).getByText('detected')).toBeTruthy();
    expect(within(bill).getByText('read from bill')).toBeTruthy();
    expect(screen.getByText('2 file(s) · 0 ready')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(BULK_IDS_KEY) ?? '[]')).toEqual([7]);
    expect((screen.getByRole('button', { name: 'Import ready bill(s)' }) as HTMLButtonElement).disabled).toBe(true);

    // The unreadable file leaves at once; the bill stays.
    await user.click(within(rowOf('scan.pdf')).getByRole('button', { name: 'Remove' }));
    expect(screen.queryByText('scan.pdf')).toBeNull();
    expect(screen.getByText('pune.csv')).toBeTruthy();
  });

  it('refuses files beyond thirty with a notice', async () => {
    setup({});
    const user = userEvent.setup();
    await user.upload(
      screen.getByTestId('bulk-files'),
      Array.from({ length: 31 }, (_, i) => new File(['x'], `bill-${i}.csv`)),
    );
    expect(await screen.findByText('Up to 30 files per upload - extra files were left out.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Upload 30 file(s)' })).toBeTruthy();
  });

  it('commits the ready bills from the restored list and shows each result', async () => {
    const server = setup(
      {
        'GET /imports/1': { data: { data: job(1) } },
        'GET /imports/2': { data: { data: job(2, { summary: { valid: 2, error: 1 } }) } },
        'GET /imports/3': { data: { data: job(3) } },
        'GET /imports/4': { data: { data: job(4, { status: 'completed' }) } },
        'GET /imports/5': { status: 404, data: { message: 'Not found.' } },
        'POST /imports/bulk-commit': {
          data: {
            data: [
              { ok: true, id: 1, import: job(1, { status: 'completed', imported_rows: 3 }) },
              { ok: false, id: 3, import: job(3, { status: 'failed' }), error: 'Invoice INV-3 of Pune Pharma is already entered as PUR-2026-000004.' },
            ],
          },
        },
        'GET /imports/1/rows': { data: { data: [{ result_message: 'Purchase PUR-2026-000009 (invoice INV-1)' }], total: 1, last_page: 1 } },
      },
      [1, 2, 3, 4, 5],
    );
    const user = userEvent.setup();
    const commit = await screen.findByRole('button', { name: 'Import 2 ready bill(s)' });
    expect(screen.getByText('4 file(s) · 2 ready')).toBeTruthy();
    // The stored list follows the shown one in an effect after the paint: on a busy machine a
    // moment later.
    await waitFor(() => expect(JSON.parse(localStorage.getItem(BULK_IDS_KEY) ?? '[]')).toEqual([1, 2, 3, 4]));
    expect(rowOf('bill-2.csv').className).toContain('row-warning');

    await user.click(screen.getByRole('checkbox', { name: /Also import bills with red rows/ }));
    expect(screen.getByRole('button', { name: 'Import 3 ready bill(s)' })).toBeTruthy();
    await user.click(screen.getByRole('checkbox', { name: /Also import bills with red rows/ }));
    await user.click(commit);
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Import 2 bill(s) as purchases? Stock, batches and supplier ledgers are updated.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Import bills' }));

    expect(await screen.findByText('1 bill(s) imported')).toBeTruthy();
    expect(screen.getByText('1 bill(s) not imported - see the table')).toBeTruthy();
    expect(server.callsTo('POST /imports/bulk-commit')[0].body).toEqual({ ids: [1, 3], include_errors: false });
    const done = rowOf('bill-1.csv');
    expect(within(done).getByText('Imported')).toBeTruthy();
    expect(within(done).getByText(/3 lines imported/)).toBeTruthy();
    expect(within(done).getByText('Purchase PUR-2026-000009 (invoice INV-1)')).toBeTruthy();
    expect(within(rowOf('bill-3.csv')).getByText(/already entered as PUR-2026-000004/)).toBeTruthy();
    expect(server.callsTo('GET /imports/3/rows')).toHaveLength(0);
  });

  it('after a lost commit answer shows each bill as the server has it, without an error, until it is imported', async () => {
    const reads = { 1: job(1), 2: job(2) };
    const server = setup(
      {
        'GET /imports/1': () => ({ data: { data: reads[1] } }),
        'GET /imports/2': () => ({ data: { data: reads[2] } }),
        'POST /imports/bulk-commit': () => {
          reads[1] = job(1, { status: 'completed', imported_rows: 3 });
          reads[2] = job(2, { status: 'committing' });
          return 'no-answer';
        },
      },
      [1, 2],
    );
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Import 2 ready bill(s)' }));
    await user.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Import bills' }));
    await waitFor(() => expect(within(rowOf('bill-1.csv')).getByText('Imported')).toBeTruthy());
    expect(within(rowOf('bill-2.csv')).getByText('Importing…')).toBeTruthy();
    expect(screen.queryByText(/Cannot reach server/)).toBeNull();
    reads[2] = job(2, { status: 'completed', imported_rows: 3 });
    await waitFor(() => expect(within(rowOf('bill-2.csv')).getByText('Imported')).toBeTruthy(), { timeout: 8000 });
    expect(server.callsTo('GET /imports/2').length).toBeGreaterThanOrEqual(3);
  });

  it('removes a completed bill without a request, and cancels a bill still open after asking', async () => {
    const server = setup(
      {
        'GET /imports/1': { data: { data: job(1, { status: 'completed' }) } },
        'GET /imports/2': { data: { data: job(2) } },
        'POST /imports/2/cancel': { data: { data: job(2, { status: 'cancelled' }) } },
      },
      [1, 2],
    );
    const user = userEvent.setup();
    await user.click(within(await waitFor(() => rowOf('bill-1.csv'))).getByRole('button', { name: 'Remove from list' }));
    expect(screen.queryByText('bill-1.csv')).toBeNull();
    expect(server.calls.filter((c) => c.method !== 'GET')).toHaveLength(0);

    await user.click(within(rowOf('bill-2.csv')).getByRole('button', { name: 'Remove from list' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Remove bill-2.csv? The import is cancelled and nothing is imported from this file.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(screen.queryByText('bill-2.csv')).toBeNull());
    expect(server.callsTo('POST /imports/2/cancel')).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(BULK_IDS_KEY) ?? '[]')).toEqual([]);
  });
});
