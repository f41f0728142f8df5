// @vitest-environment jsdom
// The shared import rules: display helpers, the upload form, the server origin, the wizard's
// step control and mapping, and the commit protocol over a fake client.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { apiClient } from '../../core/http';
import type { ImportJob, ImportType } from '../../core/records';
import {
  cellText,
  cleanOptions,
  commitImport,
  formatFileSize,
  importStep,
  serverOrigin,
  sourceLabel,
  uploadForm,
  type CommitClient,
} from './import-api';
import {
  canCommit,
  columnsUsedTwice,
  followStatus,
  initialChoice,
  initialMapping,
  mappingBody,
  missingText,
  openWizard,
  progressText,
  reopenWizard,
  takeJob,
  unmappedRequired,
  wizardDirty,
} from './wizard';

const TYPES: ImportType[] = [
  {
    key: 'items',
    label: 'Item master',
    sources: ['generic', 'samarth'],
    fields: [
      { key: 'name', label: 'Item name', required: true },
      { key: 'code', label: 'Item code', required: false },
      { key: 'gst_rate', label: 'GST %', required: true, type: 'number' },
    ],
  },
  { key: 'doctors', label: 'Doctor master', sources: ['generic'], fields: [{ key: 'name', label: 'Doctor name', required: true }] },
];

function job(extra: Partial<ImportJob> = {}): ImportJob {
  return { id: 9, batch_code: 'IMP-20261217-1', type: 'items', source: 'generic', status: 'preview', ...extra };
}

// Real client failures, made by the fake server: no answer at all, and an HTTP refusal.
async function failure(route: string): Promise<unknown> {
  fakeServer({ 'GET /lost': 'no-answer', 'GET /refused': { status: 422, data: { message: route } } });
  return apiClient.get(route === '/lost' ? '/lost' : '/refused').then(
    () => new Error('answered'),
    (error: unknown) => error,
  );
}
const noAnswer = () => failure('/lost');
const answered = (_status: number, message: string) => failure(message);

afterEach(() => vi.useRealTimers());

describe('display helpers', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.00 MB'],
    [5_505_024, '5.25 MB'],
  ])('formatFileSize(%d) is %s', (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it.each<[unknown, string]>([
    [false, 'No'],
    [true, 'Yes'],
    [0, '0'],
    [12.5, '12.5'],
    [{ a: 1 }, '{"a":1}'],
    [[1, 'x'], '[1,"x"]'],
    [null, ''],
    [undefined, ''],
    ['', ''],
    ['=SUM(A1)', '=SUM(A1)'],
  ])('cellText(%j) is %j', (value, text) => expect(cellText(value)).toBe(text));

  it.each([
    ['mapping', 2],
    ['preview', 3],
    ['committing', 4],
    ['completed', 5],
    ['failed', 5],
    ['cancelled', 5],
    ['weird', 1],
    [null, 1],
  ])('importStep(%s) is %d', (status, step) => expect(importStep(status)).toBe(step));

  it('names programs by label and anything else by its key', () => {
    expect(sourceLabel('samarth')).toBe('SM');
    expect(sourceLabel('generic')).toBe('generic');
  });

  it('finds the server origin: stored, else an absolute API base, else the page', () => {
    expect(serverOrigin('http://192.168.1.5:7860/', '/api/v1', 'https://page.test')).toBe('http://192.168.1.5:7860');
    expect(serverOrigin(null, 'https://shop.example.com/api/v1', 'https://page.test')).toBe('https://shop.example.com');
    expect(serverOrigin('', '/api/v1', 'https://page.test')).toBe('https://page.test');
    expect(serverOrigin(null, 'ftp://x/api/v1', 'https://page.test')).toBe('https://page.test');
  });

  it('drops null and empty option members and keeps unknown ones', () => {
    expect(cleanOptions({ header_row: null, sheet: '', supplier_id: 4, vendor_hint: 'x', flag: false, zero: 0 })).toEqual({
      supplier_id: 4,
      vendor_hint: 'x',
      flag: false,
      zero: 0,
    });
    expect(cleanOptions(null)).toEqual({});
  });

  it('sends neither profile nor options when they are empty', () => {
    const bare = uploadForm({ file: new Blob(['a']), fileName: 'a.csv', type: 'items', source: 'generic', profile_id: null, options: { sheet: '' } });
    expect([...bare.keys()]).toEqual(['file', 'type', 'source']);
    const full = uploadForm({ file: new Blob(['a']), fileName: 'a.csv', type: 'items', source: 'generic', profile_id: 3, options: { header_row: 2 } });
    expect(full.get('profile_id')).toBe('3');
    expect(full.get('options')).toBe('{"header_row":2}');
  });

  it('shows upload progress, then the server reading', () => {
    expect(progressText(0)).toBe('Uploading… 0%');
    expect(progressText(99)).toBe('Uploading… 99%');
    expect(progressText(100)).toBe('Reading file on server…');
  });
});

describe('step control', () => {
  it('opens on a valid job id at step 0, else at the upload', () => {
    expect(openWizard({ importId: '12' })).toMatchObject({ jobId: 12, step: 0 });
    expect(openWizard({ importId: -1, type: 'doctors' })).toMatchObject({ jobId: null, step: 1, initialType: 'doctors' });
    expect(openWizard({ importId: 'abc' }).jobId).toBeNull();
  });

  it('reopened with only a source starts a fresh upload with the first type', () => {
    const shown = takeJob(openWizard({}), job({ status: 'mapping' }), 'dup');
    const again = reopenWizard(shown, { source: 'samarth' });
    expect(again).toMatchObject({ jobId: null, step: 1, initialType: null, initialSource: 'samarth', warning: null, lastStatus: null });
    expect(initialChoice(TYPES, again.initialType, again.initialSource)).toEqual({ type: 'items', source: 'samarth' });
    expect(initialChoice(TYPES, 'doctors', 'samarth')).toEqual({ type: 'doctors', source: 'generic' });
    expect(initialChoice(TYPES, 'opening_stock', 'generic')).toEqual({ type: 'items', source: 'generic' });
    expect(reopenWizard(shown, {})).toMatchObject({ jobId: 9, step: 2 });
  });

  it('follows a status only when it changes, so Back holds; ended jobs go to the report', () => {
    let s = openWizard({ importId: 9 });
    s = followStatus(s, 'preview');
    expect(s.step).toBe(3);
    s = { ...s, step: 2 }; // Back to mapping
    expect(followStatus(s, 'preview').step).toBe(2);
    s = { ...s, step: 4 };
    expect(canCommit('preview', false)).toBe(true);
    s = { ...s, step: 3 };
    s = { ...s, step: 4 };
    expect(canCommit('preview', false)).toBe(true);
    expect(canCommit('preview', true)).toBe(false);
    expect(followStatus(s, 'committing').step).toBe(4);
    for (const status of ['completed', 'failed', 'cancelled']) expect(followStatus(openWizard({ importId: 1 }), status).step).toBe(5);
    for (const status of ['mapping', 'committing', 'completed', 'failed', 'cancelled'] as const) expect(canCommit(status, false)).toBe(false);
  });

  it.each([
    [1, 'preview', false],
    [2, 'mapping', true],
    [3, 'preview', true],
    [4, 'committing', true],
    [5, 'completed', false],
    [3, 'cancelled', false],
  ] as const)('at step %d with %s the tab is dirty: %s', (step, status, dirty) => expect(wizardDirty(step, status)).toBe(dirty));
});

describe('mapping', () => {
  const fields = TYPES[0].fields;

  it('keeps saved columns the file has, and leaves a missing one unmapped', () => {
    const j = job({ headers: ['Name', 'Tax'], mapping: { name: 'Name', code: 'Code', gst_rate: null } });
    expect(initialMapping(fields, j)).toEqual({ name: 'Name', code: '', gst_rate: '' });
  });

  it('marks columns used twice and names the missing required fields', () => {
    const m = { name: 'Name', code: 'Name', gst_rate: '' };
    expect([...columnsUsedTwice(m)]).toEqual(['Name']);
    expect(missingText(unmappedRequired(fields, m))).toBe('Map required field: GST %');
    expect(missingText(unmappedRequired(fields, { name: '', code: '', gst_rate: '' }))).toBe('Map required fields: Item name, GST %');
    expect(missingText([])).toBe('');
  });

  it('sends every field, the options without header row and sheet unless given, and a trimmed profile name', () => {
    const body = mappingBody(fields, { name: 'Name', code: '', gst_rate: 'Tax' }, { header_row: 3, sheet: 'S', supplier_id: 2, x: null }, '', ' 2 ', '  Daily SM ');
    expect(body).toEqual({
      mapping: { name: 'Name', code: null, gst_rate: 'Tax' },
      options: { supplier_id: 2, sheet: '2' },
      save_profile: 'Daily SM',
    });
    expect(mappingBody(fields, {}, null, '4', '', ' ')).toEqual({
      mapping: { name: null, code: null, gst_rate: null },
      options: { header_row: 4 },
    });
  });
});

describe('commit protocol', () => {
  function client(commit: () => Promise<ImportJob>, ...reads: Array<() => Promise<ImportJob>>): CommitClient & { readCount: () => number } {
    let n = 0;
    return {
      commit,
      read: () => (reads[Math.min(n++, reads.length - 1)] ?? (() => Promise.reject(new Error('no read'))))(),
      readCount: () => n,
    };
  }

  it('takes the answered job', async () => {
    const seen: ImportJob[] = [];
    const c = client(() => Promise.resolve(job({ status: 'committing' })));
    expect(await commitImport(c, job(), false, (j) => seen.push(j))).toBeNull();
    expect(seen.map((j) => j.status)).toEqual(['committing']);
    expect(c.readCount()).toBe(0);
  });

  it.each(['completed', 'committing', 'preview'] as const)('after a lost answer shows the re-read job (%s) without an error', async (status) => {
    const seen: ImportJob[] = [];
    const c = client(async () => Promise.reject(await noAnswer()), () => Promise.resolve(job({ status })));
    expect(await commitImport(c, job(), true, (j) => seen.push(j))).toBeNull();
    expect(seen.map((j) => j.status)).toEqual([status]);
  });

  it('with the re-read failing too shows the error and reads once more in the background', async () => {
    const seen: ImportJob[] = [];
    const c = client(
      async () => Promise.reject(await noAnswer()),
      async () => Promise.reject(await noAnswer()),
      () => Promise.resolve(job({ status: 'completed' })),
    );
    const error = await commitImport(c, job(), false, (j) => seen.push(j));
    expect(error).toBeTruthy();
    await vi.waitFor(() => expect(seen.map((j) => j.status)).toEqual(['completed']));
    expect(c.readCount()).toBe(2);
  });

  it('an HTTP refusal shows its text; the background read replaces the job only on a status change', async () => {
    const seen: ImportJob[] = [];
    const same = client(async () => Promise.reject(await answered(422, 'This import is committing: only an import in preview can be committed.')), () =>
      Promise.resolve(job({ status: 'preview' })),
    );
    expect(await commitImport(same, job(), false, (j) => seen.push(j))).toBe(
      'This import is committing: only an import in preview can be committed.',
    );
    await vi.waitFor(() => expect(same.readCount()).toBe(1));
    expect(seen).toEqual([]);

    const moved = client(async () => Promise.reject(await answered(422, 'Refused.')), () => Promise.resolve(job({ status: 'committing' })));
    expect(await commitImport(moved, job(), false, (j) => seen.push(j))).toBe('Refused.');
    await vi.waitFor(() => expect(seen.map((j) => j.status)).toEqual(['committing']));
  });
});
