// Printing a logged job once more, from the answer of its retry or reprint request. The run
// is logged under that answer's job id, so the job passes "printing" and ends "completed" or
// "failed" with the error.
import { createElement } from 'react';
import { printRaw } from '../../core/bridge';
import { saveBlob } from '../../core/download';
import { apiClient } from '../../core/http';
import type { Sale } from '../../core/records';
import { printHtml } from '../../kit';
import {
  LabelSheet,
  PRINT_FORMATS,
  downloadLabelFile,
  fetchLabelJob,
  type LabelJobRequest,
  printDesignedLabels,
  printDocument,
  saleToPrintDoc,
  withPrintJob,
  type BillKind,
  type PrintFormat,
  type PrintJob,
  type PrintPlace,
} from '../../print';

export const CANNOT_PRINT_AGAIN = 'This job cannot be printed again from here - open its screen.';

function formatOf(value: unknown): PrintFormat | undefined {
  return PRINT_FORMATS.includes(value as PrintFormat) ? (value as PrintFormat) : undefined;
}

function kindOf(value: unknown): BillKind | undefined {
  return value === 'gst' || value === 'normal' ? value : undefined;
}

/** What a reprint of this job does: a bill of a saved sale, labels of a label job, or nothing this screen can print. */
export function reprintKind(job: Pick<PrintJob, 'kind' | 'payload'>): 'bill' | 'labels' | 'none' {
  const saleId = job.payload?.sale_id;
  if (job.kind === 'invoice' && (typeof saleId === 'number' || (typeof saleId === 'string' && saleId !== ''))) return 'bill';
  const body = job.payload?.body;
  if (job.kind === 'barcode' && body !== null && typeof body === 'object' && !Array.isArray(body)) return 'labels';
  return 'none';
}

/** A label job again: its file downloaded (or sent raw once more), or its labels printed through the browser. */
async function labelsAgain(job: PrintJob, place: PrintPlace): Promise<void> {
  const payload = job.payload ?? {};
  const body = payload.body as LabelJobRequest;
  const format = payload.format;
  if (format === 'pdf' || format === 'zpl' || format === 'tspl') {
    const file = await downloadLabelFile(body, format);
    if (payload.send === true) await printRaw(await file.blob.text(), file.filename, job.printer ?? '');
    else saveBlob(file.blob, file.filename);
    return;
  }
  const sheet = await fetchLabelJob(body);
  if (typeof payload.design_id === 'number') return printDesignedLabels(payload.design_id, sheet, place);
  const c = sheet.template.config;
  printHtml(createElement(LabelSheet, { labels: sheet.labels, config: c, skip: sheet.skip }), {
    pageSize: `${c.page_width}mm ${c.page_height}mm`,
    margin: '0',
  });
}

/**
 * Prints the job again inside its job record. A bill is read afresh from the server and
 * always printed as a duplicate, in the job's format and kind (the company's defaults when
 * absent); the print entry then reports the print and logs its own job as for any bill.
 */
export function printJobAgain(job: PrintJob, place: PrintPlace): Promise<void> {
  return withPrintJob(
    job,
    async () => {
      const kind = reprintKind(job);
      if (kind === 'labels') return labelsAgain(job, place);
      if (kind !== 'bill') throw new Error(CANNOT_PRINT_AGAIN);
      const payload = job.payload ?? {};
      const answer = await apiClient.get<{ data: Sale }>(`/sales/${encodeURIComponent(String(payload.sale_id))}`);
      const sale = answer.data?.data;
      if (!sale || typeof sale !== 'object') throw new Error(CANNOT_PRINT_AGAIN);
      await printDocument(saleToPrintDoc(sale), place, formatOf(payload.format), 'duplicate', kindOf(payload.kind));
    },
    job.id,
  );
}
