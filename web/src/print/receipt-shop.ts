// The shop header of the HTML receipt, the A4/A5 invoice and the chemist bill.
import { shopBlock } from './print-helpers';

export interface ReceiptShop {
  name: string;
  address: string;
  phone: string | null;
  gstin: string | null;
  /** One licence: the branch's, else the company's. */
  dl: string | null;
  /** The setting `invoice_footer`, "" when unset. */
  footer: string;
}

type Fields = object | null | undefined;

function field(record: Fields, key: string): string {
  const value = record ? (record as Record<string, unknown>)[key] : undefined;
  return typeof value === 'string' ? value.trim() : '';
}

export function receiptShop(company: Fields, branch: Fields, settings?: Record<string, unknown> | null): ReceiptShop {
  const block = shopBlock(company, branch, null);
  const footer = settings?.invoice_footer;
  return {
    name: field(company, 'name') || 'Quillmere',
    address: block.address,
    phone: block.phone,
    gstin: block.gstin,
    dl: field(branch, 'drug_licence_no') || field(company, 'drug_licence_no') || null,
    footer: typeof footer === 'string' ? footer : '',
  };
}
