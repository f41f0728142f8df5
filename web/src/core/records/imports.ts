import { readNumber, type Id, type IsoDate, type IsoDateTime, type Named } from './common';

export const IMPORT_STATUSES = ['mapping', 'preview', 'committing', 'completed', 'failed', 'cancelled'] as const;
export type ImportStatus = (typeof IMPORT_STATUSES)[number];
export const IMPORT_ACTIONS = ['create', 'update', 'unchanged', 'duplicate', 'skip'] as const;
export type ImportAction = (typeof IMPORT_ACTIONS)[number];
export const IMPORT_ROW_STATUSES = ['valid', 'warning', 'error'] as const;
export type ImportRowStatus = (typeof IMPORT_ROW_STATUSES)[number];

export interface ImportOptions {
  header_row?: number | null;
  sheet?: string | number | null;
  supplier_id?: Id | null;
  invoice_no?: string | null;
  invoice_date?: IsoDate | null;
  detected_supplier?: string | null;
  detected_invoice_no?: boolean | null;
  detected_invoice_date?: boolean | null;
  /** Members the page does not know are kept and sent back. */
  [member: string]: unknown;
}

export type ImportSummary = Partial<Record<ImportAction | ImportRowStatus, number | string | null>>;

export interface ImportJob {
  id: Id;
  batch_code: string;
  type: string;
  source: string;
  trigger?: string | null;
  status: ImportStatus;
  original_name?: string | null;
  total_rows?: number | null;
  headers?: string[];
  sample_rows?: Record<string, unknown>[];
  mapping?: Record<string, string | null> | null;
  missing_required?: string[];
  options?: ImportOptions | null;
  summary?: ImportSummary | null;
  imported_rows?: number | null;
  updated_rows?: number | null;
  skipped_rows?: number | null;
  failed_rows?: number | null;
  duplicate_rows?: number | null;
  created_at?: IsoDateTime | null;
  committed_at?: IsoDateTime | null;
  error?: string | null;
}

/** A count of the job's summary; an absent count is 0. */
export function summaryCount(job: Pick<ImportJob, 'summary'> | null | undefined, name: ImportAction | ImportRowStatus): number {
  return readNumber(job?.summary?.[name]);
}

export interface ImportTypeField {
  key: string;
  label: string;
  required?: boolean;
  /** Absent means text. */
  type?: string | null;
}

export interface ImportType {
  key: string;
  label: string;
  description?: string | null;
  sources: string[];
  fields: ImportTypeField[];
}

export interface ImportRow {
  id: Id;
  row_number: number;
  status: ImportRowStatus;
  action: ImportAction;
  data: Record<string, unknown>;
  messages?: string[];
  changes?: Record<string, [unknown, unknown]> | null;
  result_message?: string | null;
}

export interface ImportProfile {
  id: Id;
  name: string;
  type: string;
  source: string;
  supplier_id?: Id | null;
  supplier?: (Named & { gstin?: string | null }) | null;
  mapping: Record<string, string | null>;
  options?: { auto_commit?: boolean; apply_updates?: boolean; [member: string]: unknown } | null;
  last_used_at?: IsoDateTime | null;
}
