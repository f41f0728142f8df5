// What every import screen shares: the source kinds and programs, the accepted files, the
// requests of an import job and the commit protocol with its re-read after a lost answer.
import { saveBlob } from '../../core/download';
import { apiBaseUrl, apiClient, errorMessage, fetchBlob, isNetworkError } from '../../core/http';
import type { Id, ImportJob, ImportOptions, ImportStatus } from '../../core/records';
import { SERVER_KEY, storageGet } from '../../core/storage';

export interface SourceKind {
  label: string;
  hint: string;
}

export const IMPORT_SOURCE_KINDS: Readonly<Record<string, SourceKind>> = {
  generic: { label: 'Generic Excel / CSV', hint: 'Any spreadsheet - columns are auto-detected and you can map them.' },
  samarth: {
    label: 'SM export',
    hint: 'Reports exported from the SM pharmacy software (headers recognised automatically).',
  },
  eco_green: {
    label: 'Ecog export',
    hint: 'Registers / lists exported from Ecog to Excel or CSV (headers recognised automatically).',
  },
  marg: {
    label: 'Mrgerp export',
    hint: 'Reports / masters exported from Mrgerp to Excel, CSV or DBF→CSV (headers recognised automatically).',
  },
  medivision: {
    label: 'Medivs export',
    hint: 'Reports saved from Medivs with Method of Reporting = Excel (headers recognised automatically).',
  },
  bill: {
    label: 'Supplier bill',
    hint: 'Distributor invoice file (Excel/CSV) - creates a purchase with batches & stock.',
  },
};

export interface ImportProgram {
  key: string;
  label: string;
  exportHint: string;
}

export const IMPORT_SOURCES: readonly ImportProgram[] = [
  { key: 'samarth', label: 'SM', exportHint: 'Report Printing ▸ export the report to Excel' },
  { key: 'eco_green', label: 'Ecog', exportHint: 'Register / report viewer ▸ export to Excel (or Internet ▸ Export)' },
  { key: 'marg', label: 'Mrgerp', exportHint: 'any report ▸ Export / Excel (Utilities ▸ Data Import/Export)' },
  { key: 'medivision', label: 'Medivs', exportHint: 'Display (Reports) ▸ Print ▸ Method of Reporting: Excel' },
];

export const IMPORT_ACCEPT = '.xlsx,.xls,.ods,.csv,.txt,.json,.xml,.pdf,.jpg,.jpeg,.png';

export const UPLOAD_TIMEOUT_MS = 300_000;
export const MAPPING_TIMEOUT_MS = 300_000;
export const COMMIT_TIMEOUT_MS = 600_000;
export const TYPES_STALE_MS = 300_000;
export const COMMIT_POLL_MS = 2_000;

/** The wizard step of a job status: mapping 2, preview 3, committing 4, ended 5, else 1. */
export function importStep(status: string | null | undefined): number {
  switch (status) {
    case 'mapping':
      return 2;
    case 'preview':
      return 3;
    case 'committing':
      return 4;
    case 'completed':
    case 'failed':
    case 'cancelled':
      return 5;
    default:
      return 1;
  }
}

/** The program's label, else the key itself. */
export function sourceLabel(key: string): string {
  return IMPORT_SOURCES.find((s) => s.key === key)?.label ?? key;
}

/** A cell, sample value or edit field as text. */
export function cellText(value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  if (typeof value === 'boolean') return value ? 'Yes' : 'No';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** 1,024-based: "1023 B", "1.0 KB", "1.00 MB". */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(2)} MB`;
}

/** The options as received, members unknown to the page kept, without null and empty members. */
export function cleanOptions(options: ImportOptions | null | undefined): ImportOptions {
  const out: ImportOptions = {};
  for (const [name, value] of Object.entries(options ?? {})) {
    if (value === null || value === undefined || value === '') continue;
    out[name] = value;
  }
  return out;
}

/**
 * The server's address: the stored one without a trailing slash; else the API base without
 * "/api/v1" when it is an absolute http(s) address; else the page's own origin.
 */
export function serverOrigin(
  stored: string | null = storageGet(SERVER_KEY),
  base: string = apiBaseUrl(),
  pageOrigin: string = typeof window === 'undefined' ? '' : window.location.origin,
): string {
  const kept = (stored ?? '').trim();
  if (kept) return kept.replace(/\/+$/, '');
  if (/^https?:\/\//i.test(base)) return base.replace(/\/+$/, '').replace(/\/api\/v1$/, '');
  return pageOrigin;
}

export interface UploadInput {
  file: File | Blob;
  fileName?: string;
  type: string;
  source: string;
  profile_id?: Id | string | null;
  options?: ImportOptions | null;
}

export interface UploadAnswer {
  data: ImportJob;
  warning?: string | null;
}

/** The multipart form of an upload: profile and options only when set. */
export function uploadForm(input: UploadInput): FormData {
  const form = new FormData();
  const name = input.fileName ?? (input.file instanceof File ? input.file.name : 'upload');
  form.append('file', input.file, name);
  form.append('type', input.type);
  form.append('source', input.source);
  if (input.profile_id !== null && input.profile_id !== undefined && input.profile_id !== '') {
    form.append('profile_id', String(input.profile_id));
  }
  const options = cleanOptions(input.options);
  if (Object.keys(options).length > 0) form.append('options', JSON.stringify(options));
  return form;
}

/** POST /imports with upload progress (whole percent, each time the transfer knows its total). */
export async function uploadImport(input: UploadInput, onProgress?: (percent: number) => void): Promise<UploadAnswer> {
  const answer = await apiClient.post<UploadAnswer>('/imports', uploadForm(input), {
    timeout: UPLOAD_TIMEOUT_MS,
    onUploadProgress: (event: { loaded: number; total?: number }) => {
      if (onProgress && event.total) onProgress(Math.round((event.loaded / event.total) * 100));
    },
  });
  return answer.data;
}

export async function fetchImport(id: Id): Promise<ImportJob> {
  return (await apiClient.get<{ data: ImportJob }>(`/imports/${id}`)).data.data;
}

export async function cancelImport(id: Id): Promise<ImportJob | null> {
  const body = (await apiClient.post<{ data?: ImportJob | null }>(`/imports/${id}/cancel`)).data;
  return body && typeof body === 'object' && body.data && typeof body.data === 'object' ? body.data : null;
}

/** Saves the report as "{name}_report.csv" (without a name "import-{id}_report.csv"). */
export async function downloadImportReport(id: Id, name?: string | null): Promise<void> {
  const { blob } = await fetchBlob(`/imports/${id}/report`, { format: 'csv' });
  saveBlob(blob, `${name || `import-${id}`}_report.csv`);
}

export async function downloadImportTemplate(type: string): Promise<void> {
  const { blob } = await fetchBlob(`/imports/template/${type}`);
  saveBlob(blob, `${type}_template.csv`);
}

/** What the commit protocol needs of the server (the shared client, or a test's fake). */
export interface CommitClient {
  commit: (id: Id, applyUpdates: boolean) => Promise<ImportJob>;
  read: (id: Id) => Promise<ImportJob>;
}

export const httpCommitClient: CommitClient = {
  commit: async (id, applyUpdates) =>
    (
      await apiClient.post<{ data: ImportJob }>(
        `/imports/${id}/commit`,
        { apply_updates: applyUpdates },
        { timeout: COMMIT_TIMEOUT_MS },
      )
    ).data.data,
  read: fetchImport,
};

/**
 * Commits a job. The answered job, or after a lost answer (no HTTP answer at all) the job
 * read again, goes to `onJob` and no error is given. Any other failure answers its error
 * text, and a background read replaces the job only when its status moved.
 */
export async function commitImport(
  client: CommitClient,
  job: Pick<ImportJob, 'id' | 'status'>,
  applyUpdates: boolean,
  onJob: (job: ImportJob) => void,
): Promise<string | null> {
  try {
    onJob(await client.commit(job.id, applyUpdates));
    return null;
  } catch (error) {
    if (isNetworkError(error)) {
      try {
        onJob(await client.read(job.id));
        return null;
      } catch {
        // Shown as the commit's own failure below.
      }
    }
    const shown: ImportStatus = job.status;
    client
      .read(job.id)
      .then((read) => {
        if (read.status !== shown) onJob(read);
      })
      .catch(() => undefined);
    return errorMessage(error);
  }
}
