// @vitest-environment jsdom
// The bulk purchase rules: a bill's state by the first matching rule, the chosen files, the
// stored list and its restore, the bill details sent back, the lost commit answer.
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import type { ImportJob } from '../../core/records';
import { fetchImport } from '../imports/import-api';
import {
  addFiles,
  billState,
  billsToCommit,
  commitBills,
  detailOptions,
  importTabTitle,
  purchaseTexts,
  restoreEntries,
  runCommit,
  storedIds,
  uploadButtonText,
  type BillEntry,
} from './bulk';

const DETAILS = { supplier_id: 4, invoice_no: 'PP-1', invoice_date: '2026-12-01' };

function job(extra: Partial<ImportJob> = {}): ImportJob {
  return {
    id: 1,
    batch_code: 'IMP-20261217-1',
    type: 'purchase_bill',
    source: 'bill',
    status: 'preview',
    original_name: 'bill.csv',
    missing_required: [],
    options: { ...DETAILS },
    summary: { valid: 3 },
    ...extra,
  };
}

const entry = (rec?: ImportJob, key = `i${rec?.id ?? 'x'}`): BillEntry => ({ key, file: 'bill.csv', rec });


describe('bill state', () => {
  it.each<[string, BillEntry, string, boolean]>([
    ['no job', entry(undefined, 'e1-0'), 'Upload failed', false],
    ['completed', entry(job({ status: 'completed', options: {} })), 'Imported', false],
    ['failed', entry(job({ status: 'failed' })), 'failed', false],
    ['cancelled', entry(job({ status: 'cancelled' })), 'cancelled', false],
    ['committing', entry(job({ status: 'committing' })), 'Importing…', false],
    ['mapping before missing details', entry(job({ status: 'mapping', options: {} })), 'Needs mapping', false],
    ['missing required fields in preview', entry(job({ missing_required: ['batch_no'] })), 'Needs mapping', false],
    ['no date, detected distributor', entry(job({ options: { supplier_id: 4, detected_supplier: 'Pune', invoice_no: 'X' } })), 'Needs bill details', false],
    ['empty invoice number before errors', entry(job({ options: { ...DETAILS, invoice_no: '' }, summary: { error: 2 } })), 'Needs bill details', false],
    ['errors as text', entry(job({ summary: { error: '1' } })), 'Has errors', false],
    ['ready', entry(job()), 'Ready', true],
  ])('%s', (_, e, label, ready) => {
    expect(billState(e)).toMatchObject({ label, ready });
  });

  it('commits the ready bills in list order, and the red ones only when allowed', () => {
    const list = [entry(job({ id: 1 })), entry(job({ id: 2, summary: { error: 1 } })), entry(job({ id: 3, status: 'completed' })), entry(job({ id: 4 }))];
    expect(billsToCommit(list, false).map((e) => e.rec?.id)).toEqual([1, 4]);
    expect(billsToCommit(list, true).map((e) => e.rec?.id)).toEqual([1, 2, 4]);
  });
});

describe('chosen files', () => {
  const file = (name: string, size = 10) => new File(['x'.repeat(size)], name);

  it('keeps a file of the same name and size once, and refuses the 31st', () => {
    const first = addFiles([], [file('a.csv'), file('b.csv')]);
    const again = addFiles(first.files, [file('a.csv'), file('a.csv', 11)]);
    expect(again.files.map((f) => `${f.name}:${f.size}`)).toEqual(['a.csv:10', 'b.csv:10', 'a.csv:11']);
    expect(again.dropped).toBe(false);
    const many = Array.from({ length: 31 }, (_, i) => file(`bill-${i}.csv`));
    const capped = addFiles([], many);
    expect(capped.files).toHaveLength(30);
    expect(capped.dropped).toBe(true);
    expect(addFiles(capped.files, [file('bill-0.csv')]).dropped).toBe(false);
  });

  it('shows the upload progress, then the server reading', () => {
    expect([uploadButtonText(null, 3), uploadButtonText(0, 3), uploadButtonText(42, 3), uploadButtonText(100, 3)]).toEqual([
      'Upload 3 file(s)',
      'Uploading 0%',
      'Uploading 42%',
      'Reading bills…',
    ]);
  });
});

describe('stored list', () => {
  it('keeps the newest 50 ids of jobs not cancelled, and the ids of bills not read yet', () => {
    const list: BillEntry[] = [
      entry(undefined, 'e5-0'),
      { key: 'i77', file: '#77', id: 77 },
      entry(job({ id: 5, status: 'cancelled' })),
      ...Array.from({ length: 60 }, (_, i) => entry(job({ id: 100 + i }))),
    ];
    const ids = storedIds(list);
    expect(ids).toHaveLength(50);
    expect(ids.slice(0, 3)).toEqual([77, 100, 101]);
    expect(ids).not.toContain(5);
  });

  it('drops a job on restore only when the server no longer has it', async () => {
    fakeServer({
      'GET /imports/1': { data: { data: job({ id: 1, original_name: 'pune.csv' }) } },
      'GET /imports/2': { status: 404, data: { message: 'Not found.' } },
      'GET /imports/3': 'no-answer',
      'GET /imports/4': { data: { data: job({ id: 4, status: 'cancelled' }) } },
      'GET /imports/6': { status: 500, data: { message: 'Database is busy.' } },
    });
    const restored = await restoreEntries([1, 2, 3, 4, 6], fetchImport);
    expect(restored.map((e) => [e.key, e.file, e.rec?.id ?? e.id])).toEqual([
      ['i1', 'pune.csv', 1],
      ['i3', '#3', 3],
      ['i6', '#6', 6],
    ]);
    expect(storedIds(restored)).toEqual([1, 3, 6]);
  });
});

describe('bill details and results', () => {
  it.each([
    ['another distributor drops the detected name', 9, undefined],
    ['the detected distributor keeps it', 4, 'Pune Pharma'],
  ])('%s', (_, supplier, detected) => {
    const rec = job({ options: { ...DETAILS, detected_supplier: 'Pune Pharma', header_row: 4, sheet: null, custom: 'kept' } });
    const sent = detailOptions(rec, { supplier_id: supplier, supplier_label: '', invoice_no: '  PP-9 ', invoice_date: '2026-12-02' });
    expect(sent).toEqual({
      supplier_id: supplier,
      invoice_no: 'PP-9',
      invoice_date: '2026-12-02',
      header_row: 4,
      custom: 'kept',
      ...(detected ? { detected_supplier: detected } : {}),
    });
  });

  it('cuts the import tab title to 40 characters in all', () => {
    expect(importTabTitle('short.csv')).toBe('Import short.csv');
    const title = importTabTitle('a-very-long-distributor-bill-file-name-2026.csv');
    expect(title).toBe('Import a-very-long-distributor-bill-file');
    expect(title).toHaveLength(40);
  });

  it('keeps the first three distinct purchase texts', () => {
    const rows = ['P1', null, 'P1', 'P2', '', 'P3', 'P4'].map((t) => ({ result_message: t }));
    expect(purchaseTexts(rows)).toEqual(['P1', 'P2', 'P3']);
  });
});

describe('lost commit answer', () => {
  it('reads every sent bill again instead of failing', async () => {
    const server = fakeServer({
      'POST /imports/bulk-commit': 'no-answer',
      'GET /imports/1': { data: { data: job({ id: 1, status: 'completed' }) } },
      'GET /imports/2': { data: { data: job({ id: 2, status: 'committing' }) } },
      'GET /imports/3': 'no-answer',
    });
    const outcome = await runCommit([1, 2, 3], false, commitBills, fetchImport);
    expect(server.callsTo('POST /imports/bulk-commit')[0].body).toEqual({ ids: [1, 2, 3], include_errors: false });
    expect(outcome.kind).toBe('lost');
    if (outcome.kind !== 'lost') return;
    expect([...outcome.jobs.entries()].map(([id, j]) => [id, j.status]).sort()).toEqual([
      [1, 'completed'],
      [2, 'committing'],
    ]);
  });

  it.each([
    ['an answered failure, without reading again', { status: 500, data: { message: 'Database is busy.' } } as const, 0],
    ['no answer and no bill readable', 'no-answer' as const, 1],
  ])('shows %s as an error', async (_, reply, reads) => {
    const server = fakeServer({ 'POST /imports/bulk-commit': reply, 'GET /imports/1': 'no-answer' });
    const outcome = await runCommit([1], true, commitBills, fetchImport);
    expect(outcome.kind).toBe('failed');
    expect(server.callsTo('GET /imports/1')).toHaveLength(reads);
  });
});
