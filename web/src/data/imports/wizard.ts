// The import centre's rules, free of React: step control, the upload choice of type and
// source, the column mapping and the texts the steps show.
import type { BadgeTone } from '../../kit';
import type { ImportJob, ImportOptions, ImportStatus, ImportType, ImportTypeField } from '../../core/records';
import { cleanOptions, importStep } from './import-api';

export interface RowFilter {
  kind: 'status' | 'action';
  value: string;
  label: string;
  tone: BadgeTone;
}

export const ROW_FILTERS: readonly RowFilter[] = [
  { kind: 'status', value: 'valid', label: 'Valid', tone: 'green' },
  { kind: 'status', value: 'warning', label: 'Needs review', tone: 'yellow' },
  { kind: 'status', value: 'error', label: 'Errors', tone: 'red' },
  { kind: 'action', value: 'create', label: 'New', tone: 'green' },
  { kind: 'action', value: 'update', label: 'Updates', tone: 'blue' },
  { kind: 'action', value: 'unchanged', label: 'Unchanged', tone: 'gray' },
  { kind: 'action', value: 'duplicate', label: 'Duplicates', tone: 'purple' },
  { kind: 'action', value: 'skip', label: 'Skipped', tone: 'gray' },
];

export const ROWS_PER_PAGE = 50;

/** Badge label and tone of a row's status or action. */
export const ROW_BADGES: Readonly<Record<string, { label: string; tone: BadgeTone }>> = {
  valid: { label: 'Valid', tone: 'green' },
  warning: { label: 'Needs review', tone: 'yellow' },
  error: { label: 'Error', tone: 'red' },
  create: { label: 'New', tone: 'green' },
  update: { label: 'Update', tone: 'blue' },
  unchanged: { label: 'Unchanged', tone: 'gray' },
  duplicate: { label: 'Duplicate', tone: 'purple' },
  skip: { label: 'Skipped', tone: 'gray' },
};

export const STEP_LABELS = ['Upload', 'Map columns', 'Validate & preview', 'Commit', 'Report'] as const;

// ---- step control ----

export interface WizardState {
  jobId: number | null;
  /** 0 while a given job loads, then 1 to 5. */
  step: number;
  warning: string | null;
  initialType: string | null;
  initialSource: string | null;
  lastStatus: string | null;
}

export interface CenterParams {
  importId?: unknown;
  warning?: unknown;
  type?: unknown;
  source?: unknown;
}

/** A job id from a tab parameter: a finite number above 0 (or text holding one). */
export function validImportId(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : null;
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The state on opening the tab. */
export function openWizard(params: CenterParams): WizardState {
  const id = validImportId(params.importId);
  return {
    jobId: id,
    step: id ? 0 : 1,
    warning: text(params.warning),
    initialType: text(params.type),
    initialSource: text(params.source),
    lastStatus: null,
  };
}

/** The tab opened again with new parameters (a new nonce). */
export function reopenWizard(state: WizardState, params: CenterParams): WizardState {
  const base = { ...state, lastStatus: null, warning: text(params.warning) };
  const id = validImportId(params.importId);
  if (id) return { ...base, jobId: id, step: 0 };
  const type = text(params.type);
  const source = text(params.source);
  if (type || source) return { ...base, jobId: null, step: 1, initialType: type, initialSource: source };
  return base;
}

/** A loaded job's status: the step follows it only when it differs from the last one seen. */
export function followStatus(state: WizardState, status: string): WizardState {
  if (status === state.lastStatus) return state;
  return { ...state, lastStatus: status, step: importStep(status) };
}

/** A job answered by a step or uploaded: it becomes current and the step follows its status. */
export function takeJob(state: WizardState, job: ImportJob, warning?: string | null): WizardState {
  return {
    ...state,
    jobId: job.id,
    lastStatus: job.status,
    step: importStep(job.status),
    ...(warning !== undefined ? { warning: warning || null } : {}),
  };
}

/** "New import" from the report: the upload step with the finished job's type and source. */
export function newImport(state: WizardState, job: Pick<ImportJob, 'type' | 'source'> | null): WizardState {
  return {
    ...state,
    jobId: null,
    warning: null,
    lastStatus: null,
    step: 1,
    initialType: job?.type ?? state.initialType,
    initialSource: job?.source ?? state.initialSource,
  };
}

/** The tab holds unsaved work: a job at steps 2 to 4 that is still open. */
export function wizardDirty(step: number, status: ImportStatus | null | undefined): boolean {
  return step >= 2 && step <= 4 && (status === 'mapping' || status === 'preview' || status === 'committing');
}

/** Commit is offered only for a job in preview, and not while a commit runs. */
export function canCommit(status: ImportStatus | null | undefined, running: boolean): boolean {
  return status === 'preview' && !running;
}

/** "Cancel import" is shown for an open job at steps 2 to 4. */
export function canCancel(step: number, status: ImportStatus | null | undefined): boolean {
  return step >= 2 && step <= 4 && (status === 'mapping' || status === 'preview');
}

// ---- upload step ----

/** The source after choosing a type: the current one when accepted, else its first, else generic. */
export function sourceFor(type: ImportType | undefined, current: string | null): string {
  if (!type) return current ?? 'generic';
  if (current && type.sources.includes(current)) return current;
  return type.sources[0] ?? 'generic';
}

/** The upload step's first type and source. */
export function initialChoice(
  types: readonly ImportType[],
  initialType: string | null,
  initialSource: string | null,
): { type: string; source: string } {
  const type = types.find((t) => t.key === initialType) ?? types[0];
  return { type: type?.key ?? '', source: sourceFor(type, initialSource) };
}

export interface BillDetails {
  supplier_id: number | null;
  invoice_no: string;
  invoice_date: string;
}

/** The upload's options: the bill's details, then the header row and sheet when given. */
export function uploadOptions(bill: BillDetails | null, headerRow: string, sheet: string): ImportOptions {
  const options: ImportOptions = {};
  if (bill) {
    options.supplier_id = bill.supplier_id;
    options.invoice_no = bill.invoice_no.trim();
    options.invoice_date = bill.invoice_date;
  }
  if (headerRow.trim() !== '') options.header_row = Number(headerRow);
  if (sheet.trim() !== '') options.sheet = sheet.trim();
  return options;
}

export function billComplete(bill: BillDetails): boolean {
  return !!bill.supplier_id && bill.invoice_no.trim() !== '' && bill.invoice_date !== '';
}

/** "Uploading… {p}%" below 100, then "Reading file on server…". */
export function progressText(percent: number): string {
  return percent < 100 ? `Uploading… ${percent}%` : 'Reading file on server…';
}

/** Source badge text: the kind's label without " export", else the key. */
export function sourceBadge(label: string | undefined, key: string): string {
  return label ? label.replace(/ export$/, '') : key;
}

// ---- mapping step ----

export type MappingChoice = Record<string, string>;

/** Each field's first column: the job's mapping when it names a detected header, else none (""). */
export function initialMapping(fields: readonly ImportTypeField[], job: Pick<ImportJob, 'mapping' | 'headers'>): MappingChoice {
  const headers = job.headers ?? [];
  const out: MappingChoice = {};
  for (const field of fields) {
    const column = job.mapping?.[field.key];
    out[field.key] = typeof column === 'string' && headers.includes(column) ? column : '';
  }
  return out;
}

/** Columns chosen by more than one field. */
export function columnsUsedTwice(mapping: MappingChoice): Set<string> {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const column of Object.values(mapping)) {
    if (!column) continue;
    if (seen.has(column)) twice.add(column);
    seen.add(column);
  }
  return twice;
}

export function unmappedRequired(fields: readonly ImportTypeField[], mapping: MappingChoice): ImportTypeField[] {
  return fields.filter((f) => f.required && !mapping[f.key]);
}

/** "Map required field: Name" / "Map required fields: Name, GST %", or "" when none is missing. */
export function missingText(missing: readonly ImportTypeField[]): string {
  if (missing.length === 0) return '';
  return `Map required field${missing.length > 1 ? 's' : ''}: ${missing.map((f) => f.label).join(', ')}`;
}

export function mappedCount(mapping: MappingChoice): number {
  return Object.values(mapping).filter(Boolean).length;
}

/** The body of PUT /imports/{id}/mapping. */
export function mappingBody(
  fields: readonly ImportTypeField[],
  mapping: MappingChoice,
  jobOptions: ImportOptions | null | undefined,
  headerRow: string,
  sheet: string,
  profileName: string,
): { mapping: Record<string, string | null>; options: ImportOptions; save_profile?: string } {
  const options = cleanOptions(jobOptions);
  delete options.header_row;
  delete options.sheet;
  if (headerRow.trim() !== '') options.header_row = Number(headerRow);
  if (sheet.trim() !== '') options.sheet = sheet.trim();
  const body: { mapping: Record<string, string | null>; options: ImportOptions; save_profile?: string } = {
    mapping: Object.fromEntries(fields.map((f) => [f.key, mapping[f.key] || null])),
    options,
  };
  if (profileName.trim() !== '') body.save_profile = profileName.trim();
  return body;
}

/** The date placeholder: "YYYY-MM-DD"; other non-text types show their name. */
export function fieldPlaceholder(field: ImportTypeField): string {
  if (field.type === 'date') return 'YYYY-MM-DD';
  return field.type && field.type !== 'text' ? field.type : '';
}

/** The PATCH body of an edited row: every key with its text, empty text as null. */
export function editedData(values: Record<string, string>): Record<string, string | null> {
  return Object.fromEntries(Object.entries(values).map(([k, v]) => [k, v === '' ? null : v]));
}
