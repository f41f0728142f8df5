// The e-invoice list's rules: the sub-title from the summary, a row's problems and tooltip,
// and the toast after the bulk download.
import { EINVOICE_PORTAL } from '../../core/records';

export interface EInvoiceRow {
  id: number;
  invoice_no: string;
  bill_date: string;
  customer_name: string;
  customer_gstin: string;
  taxable_amount: number;
  net_amount: number;
  status: string;
  ack_no: string;
  eway_bill_no: string;
  errors: string[];
}

export interface EInvoiceSummary {
  total?: number;
  pending?: number;
  not_ready?: number;
  generated?: number;
}

const count = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? n : 0);

export function summaryLine(summary: EInvoiceSummary | null | undefined): string {
  const s = summary ?? {};
  return `${count(s.total)} B2B invoices · ${count(s.pending)} pending · ${count(s.not_ready)} not ready · ${count(s.generated)} generated`;
}

const errorsOf = (row: Pick<EInvoiceRow, 'errors'>): string[] => (Array.isArray(row.errors) ? row.errors : []);

export const problemsText = (row: Pick<EInvoiceRow, 'errors'>): string => errorsOf(row).join(' · ');

/** The status badge's tooltip: the errors one per line, or nothing without errors. */
export function statusTooltip(row: Pick<EInvoiceRow, 'errors'>): string | undefined {
  const errors = errorsOf(row);
  return errors.length > 0 ? errors.join('\n') : undefined;
}

export const BULK_DONE = `Bulk JSON downloaded - upload it on ${EINVOICE_PORTAL} → Bulk Upload, then enter the IRNs (or import the response).`;
