// The print-job log and the designed-template cache. Neither ever stands in the way of a
// print: a failed log request is ignored and a template that cannot be read is null.
import { apiClient } from '../core/http';
import type { PrintTemplate } from './print-template';

export type PrintJobStatus = 'pending' | 'printing' | 'completed' | 'failed' | 'cancelled';

export interface PrintJobInput {
  kind: 'invoice' | 'barcode' | string;
  title: string;
  total_units: number;
  target?: 'direct' | 'file' | null;
  printer?: string | null;
  payload: Record<string, unknown> | null;
}

/** A print job as the server lists it. */
export interface PrintJob extends PrintJobInput {
  id: number;
  done_units: number;
  status: PrintJobStatus | string;
  error?: string | null;
  user?: { name: string } | null;
  created_at: string;
}

export interface PrintJobSummary {
  pending?: number;
  printing?: number;
  completed?: number;
  failed?: number;
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/**
 * Runs a printing step inside a job record: the job is "printing" while it runs and ends
 * "completed" or "failed" (with the error, which is raised again to the caller). Without a
 * job (the log could not be written) the step still runs.
 */
export async function withPrintJob<T>(job: PrintJobInput, run: () => Promise<T> | T, existingId?: number | null): Promise<T> {
  let id: number | null = null;
  try {
    if (existingId != null) {
      await apiClient.put(`/print-jobs/${existingId}`, { status: 'printing' });
      id = existingId;
    } else {
      const answer = await apiClient.post<{ data?: { id?: number } }>('/print-jobs', { ...job, status: 'printing' });
      id = typeof answer.data?.data?.id === 'number' ? answer.data.data.id : null;
    }
  } catch {
    id = null;
  }
  let result: T;
  try {
    result = await run();
  } catch (error) {
    if (id != null) {
      try {
        await apiClient.put(`/print-jobs/${id}`, { status: 'failed', error: failureText(error) });
      } catch {
        /* the log never hides the print's own failure */
      }
    }
    throw error;
  }
  // Recorded before returning, so a list refreshed after the print shows the job finished.
  if (id != null) {
    try {
      await apiClient.put(`/print-jobs/${id}`, { status: 'completed' });
    } catch {
      /* the print itself went out */
    }
  }
  return result;
}

const templateCache = new Map<number, PrintTemplate>();

/** A designed template by id, from memory when read before; null for no id or a failed read. */
export async function fetchPrintTemplate(id: number | string | null | undefined): Promise<PrintTemplate | null> {
  if (id === null || id === undefined || id === '') return null;
  const key = Number(id);
  if (!Number.isFinite(key)) return null;
  const cached = templateCache.get(key);
  if (cached) return cached;
  try {
    const answer = await apiClient.get<{ data?: PrintTemplate }>(`/print-templates/${key}`);
    const template = answer.data?.data;
    if (!template || typeof template !== 'object') return null;
    templateCache.set(key, template);
    return template;
  } catch {
    return null;
  }
}

/** Forgets every cached template (after the designer or the bill format screen saved). */
export function clearTemplateCache(): void {
  templateCache.clear();
}
