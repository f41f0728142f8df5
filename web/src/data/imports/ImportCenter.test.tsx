// The import centre against a fake Shop Server: upload with progress, mapping with "used
// twice" and the missing fields, the preview's chips and paging, commit only in preview.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import type { ImportJob, ImportRow, ImportType } from '../../core/records';
import ImportCenter from './ImportCenter';


const ITEMS: ImportType = {
  key: 'items',
  label: 'Item master',
  description: 'Medicines and products.',
  sources: ['generic', 'samarth'],
  fields: [
    { key: 'name', label: 'Item name', required: true },
    { key: 'code', label: 'Item code' },
    { key: 'gst_rate', label: 'GST %', required: true, type: 'number' },
  ],
};
const DOCTORS: ImportType = { key: 'doctors', label: 'Doctor master', sources: ['generic'], fields: [{ key: 'name', label: 'Doctor name', required: true }] };

function job(extra: Partial<ImportJob> = {}): ImportJob {
  return {
    id: 9,
    batch_code: 'IMP-20261217-1',
    type: 'items',
    source: 'generic',
    status: 'mapping',
    original_name: 'items.csv',
    total_rows: 120,
    headers: ['Product', 'Code', 'Tax'],
    sample_rows: [{ Product: 'Dolo 650', Code: 'D1', Tax: 12 }],
    mapping: { name: 'Product', code: 'Gone', gst_rate: null },
    options: { header_row: 1 },
    summary: {},
    ...extra,
  };
}

function row(id: number, extra: Partial<ImportRow> = {}): ImportRow {
  return { id, row_number: id + 1, status: 'valid', action: 'create', data: { name: `Item ${id}`, gst_rate: 12 }, messages: [], ...extra };
}

function setup(routes: Record<string, Route>, tab: { params?: Record<string, unknown> } = {}) {
  const server = fakeServer({
    'GET /imports/types': { data: { data: [ITEMS, DOCTORS] } },
    'GET /import-profiles': { data: { data: [] } },
    'GET /default-masters': { data: { data: { items_mode: 'own', shop: {}, available: {}, backups: [] } } },
    ...routes,
  });
  render(
    <InTab permissions={['imports.manage']} tab={{ moduleKey: 'imports', params: tab.params ?? {} }}>
      <ImportCenter />
    </InTab>,
  );
  return server;
}

describe('import centre', () => {
  it('uploads the chosen file with progress and moves to the mapping step', async () => {
    let release: (() => void) | null = null;
    const server = setup({
      'POST /imports': async (call) => {
        const progress = (call as unknown as { body: FormData }).body;
        expect(progress.get('type')).toBe('doctors');
        await new Promise<void>((resolve) => {
          release = resolve;
        });
        return { status: 201, data: { data: job({ type: 'doctors', status: 'mapping' }), warning: 'This file was already uploaded on 01/12/2026 as IMP-20261201-1.' } };
      },
      'GET /imports/9': { data: { data: job({ type: 'doctors', status: 'mapping' }) } },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('radio', { name: /Doctor master/ }));
    const upload = screen.getByRole('button', { name: 'Upload & continue' });
    expect((upload as HTMLButtonElement).disabled).toBe(true);
    await user.upload(screen.getByTestId('import-file'), new File(['Doctor name\nDr. A\n'], 'doctors.csv', { type: 'text/csv' }));
    expect(screen.getByText('doctors.csv')).toBeTruthy();
    await user.click(upload);
    expect(await screen.findByText('Uploading…')).toBeTruthy();
    await waitFor(() => expect(release).not.toBeNull());
    release!();
    expect(await screen.findByText(/Map file columns to Doctor master fields/)).toBeTruthy();
    expect(screen.getByText('Possible duplicate file:')).toBeTruthy();
    expect(server.callsTo('POST /imports')).toHaveLength(1);
  });

  it('maps columns: a missing saved column is not mapped, a shared one is used twice, the missing ones are named', async () => {
    const server = setup(
      {
        'GET /imports/9': { data: { data: job() } },
        'PUT /imports/9/mapping': (call) => ({ data: { data: job({ status: 'preview', mapping: (call.body as { mapping: ImportJob['mapping'] }).mapping }) } }),
        'GET /imports/9/rows': { data: { data: [row(1)], total: 1, last_page: 1 } },
      },
      { params: { importId: 9 } },
    );
    const user = userEvent.setup();
    const code = await screen.findByRole('combobox', { name: 'Column for Item code' });
    expect((code as HTMLSelectElement).value).toBe('');
    expect(screen.getByText('Map required field: GST %')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Validate & preview' }) as HTMLButtonElement).disabled).toBe(true);
    await user.selectOptions(code, 'Product');
    expect(screen.getAllByText('used twice')).toHaveLength(2);
    await user.selectOptions(screen.getByRole('combobox', { name: 'Column for GST %' }), 'Tax');
    await user.click(screen.getByRole('button', { name: 'Validate & preview' }));
    expect(await screen.findByRole('button', { name: /^All 120/ })).toBeTruthy();
    expect(server.callsTo('PUT /imports/9/mapping')[0].body).toEqual({
      mapping: { name: 'Product', code: 'Product', gst_rate: 'Tax' },
      options: { header_row: 1 },
    });
  });

  it('filters rows by chip back to page 1, and offers Commit only in preview after moving back and forth', async () => {
    const server = setup(
      {
        'GET /imports/9': { data: { data: job({ status: 'preview', mapping: { name: 'Product', code: 'Code', gst_rate: 'Tax' }, summary: { create: 100, error: 2, update: 3 } }) } },
        'GET /imports/9/rows': (call) => {
          const p = call.params as { page: number; status?: string };
          return { data: { data: [row(p.page, p.status ? { status: 'error', messages: ['Item name is required'] } : {})], total: 120, last_page: 3 } };
        },
      },
      { params: { importId: 9 } },
    );
    const user = userEvent.setup();
    expect(await screen.findByText('Page 1 of 3 · 120 rows')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Next page' }));
    expect(await screen.findByText('Page 2 of 3 · 120 rows')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Errors 2' }));
    expect(await screen.findByText('Item name is required')).toBeTruthy();
    const last = server.callsTo('GET /imports/9/rows').at(-1)!;
    expect(last.params).toMatchObject({ page: 1, status: 'error' });
    expect(screen.getByText('100 new · 3 updates · 2 errors')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Continue to commit' }));
    const commit = await screen.findByRole('button', { name: 'Commit import' });
    expect((commit as HTMLButtonElement).disabled).toBe(false);
    await user.click(screen.getByRole('button', { name: 'Back to preview' }));
    await user.click(await screen.findByRole('button', { name: 'Continue to commit' }));
    expect((screen.getByRole('button', { name: 'Commit import' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText('Unchecked: existing records are never overwritten - only new records are created.')).toBeTruthy();
  });

  it('opens an ended job at its report', async () => {
    setup(
      { 'GET /imports/9': { data: { data: job({ status: 'completed', imported_rows: 7, committed_at: '2026-12-17T10:00:00Z' }) } } },
      { params: { importId: '9' } },
    );
    expect(await screen.findByText('Migration / Import ID')).toBeTruthy();
    const imported = screen.getByText('Imported (new)').closest('.stat-card') as HTMLElement;
    expect(within(imported).getByText('7')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Cancel import' })).toBeNull();
  });

  it('says when a type asked for is not on this server', async () => {
    setup({}, { params: { type: 'opening_stock', source: 'generic' } });
    expect(await screen.findByText(/The import type “opening_stock” is not available on this server yet/)).toBeTruthy();
    expect(screen.getByRole('radio', { name: /Item master/ }).getAttribute('aria-checked')).toBe('true');
  });
});
