// The rules of the bulk purchase screen as plain functions: the bills list and its states,
// the chosen files, the stored id list, the bill details sent back, and the bulk requests.
import { apiClient, httpStatus, isNetworkError } from '../../core/http';
import type { Id, ImportJob, ImportOptions, ImportRow } from '../../core/records';
import { summaryCount } from '../../core/records';
import { storageGetJson, storageSetJson } from '../../core/storage';
import type { BadgeTone } from '../../kit';
import { cleanOptions, COMMIT_TIMEOUT_MS, MAPPING_TIMEOUT_MS } from '../imports/import-api';

export const BULK_IDS_KEY = 'qv.bulkPurchase.ids';
export const MAX_FILES = 30;
export const MAX_STORED = 50;
export const TOO_MANY_FILES = 'Up to 30 files per upload - extra files were left out.';
const TAB_TITLE_MAX = 40;

export interface BillEdit {
  supplier_id: Id | null;
  supplier_label: string;
  invoice_no: string;
  invoice_date: string;
}

export interface BillResult {
  ok: boolean;
  message: string;
  purchases: string[];
}

export interface BillEntry {
  key: string;
  file: string;
  /** The job id of an entry whose job could not be read yet (kept for a later refresh). */
  id?: Id;
  rec?: ImportJob;
  warning?: string | null;
  error?: string | null;
  edit?: BillEdit;
  saving?: boolean;
  result?: BillResult;
}

export interface BillState {
  label: string;
  tone: BadgeTone;
  ready: boolean;
}

function filled(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** Label, tone and readiness of a bill: the first rule that matches. */
export function billState(entry: Pick<BillEntry, 'rec' | 'id'>): BillState {
  const job = entry.rec;
  if (!job) {
    return entry.id !== undefined ? { label: 'Not loaded', tone: 'gray', ready: false } : { label: 'Upload failed', tone: 'red', ready: false };
  }
  switch (job.status) {
    case 'completed':
      return { label: 'Imported', tone: 'green', ready: false };
    case 'cancelled':
    case 'failed':
      return { label: job.status, tone: 'gray', ready: false };
    case 'committing':
      return { label: 'Importing…', tone: 'blue', ready: false };
    default:
      break;
  }
  if (job.status === 'mapping' || (job.missing_required ?? []).length > 0) return { label: 'Needs mapping', tone: 'yellow', ready: false };
  const o = job.options ?? {};
  if (!filled(o.supplier_id) || !filled(o.invoice_no) || !filled(o.invoice_date)) {
    return { label: 'Needs bill details', tone: 'yellow', ready: false };
  }
  if (summaryCount(job, 'error') > 0) return { label: 'Has errors', tone: 'red', ready: false };
  return { label: 'Ready', tone: 'green', ready: true };
}

/** The bills a commit sends, in list order: the ready ones, and with red rows allowed those with errors. */
export function billsToCommit(entries: readonly BillEntry[], includeErrors: boolean): BillEntry[] {
  return entries.filter((e) => {
    const state = billState(e);
    return e.rec && (state.ready || (includeErrors && state.label === 'Has errors'));
  });
}

/** Whether the bill's distributor, number and date can still be changed. */
export function editable(entry: BillEntry): boolean {
  return entry.rec?.status === 'mapping' || entry.rec?.status === 'preview';
}

/** A picker's choice as a record id (null when cleared). */
export function pickedId(id: string | number | null | undefined): Id | null {
  if (id === null || id === undefined || id === '') return null;
  const n = Number(id);
  return Number.isFinite(n) ? n : null;
}

/** The chosen files after a drop: same name and size kept once, at most 30 (`dropped` when some were left out). */
export function addFiles(chosen: readonly File[], added: readonly File[]): { files: File[]; dropped: boolean } {
  const files = [...chosen];
  let dropped = false;
  for (const file of added) {
    if (files.some((f) => f.name === file.name && f.size === file.size)) continue;
    if (files.length >= MAX_FILES) {
      dropped = true;
      continue;
    }
    files.push(file);
  }
  return { files, dropped };
}

/** "{n} file(s): a, b, c, d… · size" of the chosen files. */
export function chosenText(files: readonly File[], size: (bytes: number) => string): string {
  const names = files.slice(0, 4).map((f) => f.name).join(', ');
  const total = files.reduce((sum, f) => sum + f.size, 0);
  return `${files.length} file(s): ${names}${files.length > 4 ? '…' : ''} · ${size(total)}`;
}

/** The upload button: its file count, the transfer's percentage, then "Reading bills…" while the server reads. */
export function uploadButtonText(progress: number | null, count: number): string {
  if (progress === null) return `Upload ${count} file(s)`;
  return progress >= 100 ? 'Reading bills…' : `Uploading ${progress}%`;
}

/** The job id of an entry, when it has a job. */
export function entryId(entry: BillEntry): Id | undefined {
  return entry.rec?.id ?? entry.id;
}

/** The stored list: the ids of the entries whose job is not cancelled, the newest 50 (the list is newest first). */
export function storedIds(entries: readonly BillEntry[]): Id[] {
  const ids: Id[] = [];
  for (const entry of entries) {
    const id = entryId(entry);
    if (id === undefined || entry.rec?.status === 'cancelled') continue;
    ids.push(id);
    if (ids.length >= MAX_STORED) break;
  }
  return ids;
}

/** The ids read back from the device: only finite numbers. */
export function readStoredIds(): number[] {
  const stored = storageGetJson<unknown>(BULK_IDS_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
}

export function writeStoredIds(entries: readonly BillEntry[]): void {
  storageSetJson(BULK_IDS_KEY, storedIds(entries));
}

/**
 * The list on opening: each stored job read again. Only a job the server no longer has (404)
 * leaves the list; one that could not be read now stays, to be read on the next refresh.
 */
export async function restoreEntries(ids: readonly number[], read: (id: Id) => Promise<ImportJob>): Promise<BillEntry[]> {
  const found = await Promise.all(
    ids.map(async (id): Promise<BillEntry | null> => {
      try {
        const job = await read(id);
        if (job.status === 'cancelled') return null;
        return { key: `i${job.id}`, file: job.original_name ?? '', rec: job };
      } catch (error) {
        if (httpStatus(error) === 404) return null;
        return { key: `i${id}`, file: `#${id}`, id };
      }
    }),
  );
  return found.filter((e): e is BillEntry => e !== null);
}

/** Every job of the list read again; a job whose read fails keeps its old state. */
export async function rereadEntries(entries: readonly BillEntry[], read: (id: Id) => Promise<ImportJob>): Promise<Map<string, ImportJob>> {
  const fresh = new Map<string, ImportJob>();
  await Promise.all(
    entries.map(async (entry) => {
      const id = entryId(entry);
      if (id === undefined) return;
      try {
        fresh.set(entry.key, await read(id));
      } catch {
        // Kept as it was.
      }
    }),
  );
  return fresh;
}

/** The list with re-read jobs put in place (a restored entry takes its file name). */
export function withJobs(entries: readonly BillEntry[], fresh: ReadonlyMap<string, ImportJob>): BillEntry[] {
  return entries.map((e) => {
    const job = fresh.get(e.key);
    if (!job) return e;
    return { ...e, rec: job, id: undefined, file: e.rec || !job.original_name ? e.file : job.original_name };
  });
}

export interface BulkUploadResult {
  ok: boolean;
  file: string;
  import?: ImportJob;
  warning?: string | null;
  error?: string | null;
}

export interface BulkCommitResult {
  ok: boolean;
  id: Id;
  import?: ImportJob;
  error?: string | null;
}

/** The upload's results as entries ("e{time}-{position}" for a file the server could not read). */
export function uploadedEntries(results: readonly BulkUploadResult[], now: number): BillEntry[] {
  return results.map((r, i) =>
    r.ok && r.import
      ? { key: `i${r.import.id}`, file: r.file, rec: r.import, warning: r.warning ?? null }
      : { key: `e${now}-${i}`, file: r.file, error: r.error ?? 'Failed' },
  );
}

/** New entries on top, replacing entries with the same key. */
export function placeOnTop(entries: readonly BillEntry[], added: readonly BillEntry[]): BillEntry[] {
  const keys = new Set(added.map((e) => e.key));
  return [...added, ...entries.filter((e) => !keys.has(e.key))];
}

/** The options sent when bill details are saved: a new distributor is no longer the detected one. */
export function detailOptions(job: ImportJob, edit: BillEdit): ImportOptions {
  const options = cleanOptions(job.options);
  if (String(edit.supplier_id ?? '') !== String(job.options?.supplier_id ?? '')) delete options.detected_supplier;
  options.supplier_id = edit.supplier_id;
  options.invoice_no = edit.invoice_no.trim();
  options.invoice_date = edit.invoice_date;
  return options;
}

/** The edit of a bill as it starts: the job's own details. */
export function startEdit(entry: BillEntry, label: string): BillEdit {
  const o = entry.rec?.options ?? {};
  return {
    supplier_id: (o.supplier_id as Id | null | undefined) ?? null,
    supplier_label: label,
    invoice_no: typeof o.invoice_no === 'string' ? o.invoice_no : '',
    invoice_date: typeof o.invoice_date === 'string' ? o.invoice_date : '',
  };
}

/** The distributor's label: the detected name, else the one remembered for the id, else "Supplier #{id}". */
export function distributorLabel(job: ImportJob | undefined, remembered: ReadonlyMap<string, string>): string {
  const id = job?.options?.supplier_id;
  if (!filled(id)) return '';
  const detected = job?.options?.detected_supplier;
  if (typeof detected === 'string' && detected) return detected;
  return remembered.get(String(id)) ?? `Supplier #${String(id)}`;
}

/** The import centre's tab title of a bill: "Import " and the file name, 40 characters at most. */
export function importTabTitle(file: string): string {
  return `Import ${file}`.slice(0, TAB_TITLE_MAX);
}

/** The first three distinct purchase texts of a committed job's rows. */
export function purchaseTexts(rows: readonly Pick<ImportRow, 'result_message'>[]): string[] {
  const out: string[] = [];
  for (const row of rows) {
    const text = row.result_message;
    if (!text || out.includes(text)) continue;
    out.push(text);
    if (out.length === 3) break;
  }
  return out;
}

/** The result line of a commit result. */
export function resultLine(result: BulkCommitResult, purchases: string[]): BillResult {
  return result.ok
    ? { ok: true, message: `${result.import?.imported_rows ?? 0} lines imported`, purchases }
    : { ok: false, message: result.error || 'Failed', purchases: [] };
}

export async function uploadBills(
  files: readonly File[],
  supplierId: Id | null,
  onProgress: (percent: number) => void,
): Promise<BulkUploadResult[]> {
  const form = new FormData();
  for (const file of files) form.append('files[]', file, file.name);
  form.append('type', 'purchase_bill');
  if (supplierId !== null) form.append('supplier_id', String(supplierId));
  const answer = await apiClient.post<{ data: BulkUploadResult[] }>('/imports/bulk', form, {
    timeout: COMMIT_TIMEOUT_MS,
    onUploadProgress: (event: { loaded: number; total?: number }) => {
      if (event.total) onProgress(Math.round((event.loaded / event.total) * 100));
    },
  });
  return answer.data.data ?? [];
}

export async function commitBills(ids: readonly Id[], includeErrors: boolean): Promise<BulkCommitResult[]> {
  const answer = await apiClient.post<{ data: BulkCommitResult[] }>(
    '/imports/bulk-commit',
    { ids, include_errors: includeErrors },
    { timeout: COMMIT_TIMEOUT_MS },
  );
  return answer.data.data ?? [];
}

export async function saveBillDetails(job: ImportJob, edit: BillEdit): Promise<ImportJob> {
  const answer = await apiClient.put<{ data: ImportJob }>(
    `/imports/${job.id}/mapping`,
    { mapping: job.mapping ?? {}, options: detailOptions(job, edit) },
    { timeout: MAPPING_TIMEOUT_MS },
  );
  return answer.data.data;
}

export async function readPurchaseTexts(id: Id): Promise<string[]> {
  try {
    const answer = await apiClient.get<{ data: ImportRow[] }>(`/imports/${id}/rows`, { params: { per_page: 50 } });
    return purchaseTexts(answer.data.data ?? []);
  } catch {
    return [];
  }
}

export type CommitOutcome =
  | { kind: 'answered'; results: BulkCommitResult[] }
  | { kind: 'lost'; jobs: Map<Id, ImportJob> }
  | { kind: 'failed'; error: unknown };

/**
 * The bulk commit. When its answer is lost (no HTTP answer at all) each sent job is read again,
 * so that the list shows how the server left it instead of an error.
 */
export async function runCommit(
  ids: readonly Id[],
  includeErrors: boolean,
  send: (ids: readonly Id[], includeErrors: boolean) => Promise<BulkCommitResult[]>,
  read: (id: Id) => Promise<ImportJob>,
): Promise<CommitOutcome> {
  try {
    return { kind: 'answered', results: await send(ids, includeErrors) };
  } catch (error) {
    if (!isNetworkError(error)) return { kind: 'failed', error };
    const jobs = new Map<Id, ImportJob>();
    await Promise.all(
      ids.map(async (id) => {
        try {
          jobs.set(id, await read(id));
        } catch {
          // That bill keeps what the list showed.
        }
      }),
    );
    // Not one bill could be read: the failure is shown as it is.
    return jobs.size > 0 ? { kind: 'lost', jobs } : { kind: 'failed', error };
  }
}
