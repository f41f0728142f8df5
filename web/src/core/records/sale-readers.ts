// Readers of a sale that do not depend on its full record type, so every screen and print
// path reads the same names and the same interstate rule.
import { readNumber, relatedName } from './common';

export const DOCUMENT_TYPES = ['invoice', 'quotation', 'proforma', 'flagship'] as const;
export type DocumentType = (typeof DOCUMENT_TYPES)[number];
export const SALE_TYPES = ['retail', 'wholesale', 'credit', 'counter', 'institutional', 'hospital'] as const;
export type SaleType = (typeof SALE_TYPES)[number];
export const REFUND_MODES = ['cash', 'credit_note'] as const;
export type RefundMode = (typeof REFUND_MODES)[number];

interface NamedParties {
  customer_id?: unknown;
  customer_name?: string | null;
  customer?: { name?: string | null } | null;
  doctor_id?: unknown;
  doctor_name?: string | null;
  doctor?: { name?: string | null } | null;
}

/** The customer to show: the flat name wins over the embedded one, then "#" and the id. */
export function saleCustomerName(sale: NamedParties): string {
  return relatedName(sale.customer_name, sale.customer, sale.customer_id);
}

export function saleDoctorName(sale: NamedParties): string {
  return relatedName(sale.doctor_name, sale.doctor, sale.doctor_id);
}

/** IGST applies when the sale says so, or in effect whenever it carries IGST above 0. */
export function saleIsInterstate(sale: { is_interstate?: boolean | null; igst?: unknown }): boolean {
  return sale.is_interstate === true || readNumber(sale.igst) > 0;
}
