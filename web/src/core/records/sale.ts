// A sale as the Shop Server answers it (GET /sales, GET /sales/{id}, POST /sales), with its
// lines and payments.
import type { Decimal, Id, IsoDate, IsoDateTime, Named } from './common';
import type { DocumentType, RefundMode, SaleType } from './sale-readers';

export const PAYMENT_MODE_KEYS = ['cash', 'upi', 'card', 'credit', 'bank', 'cheque', 'wallet'] as const;
export type PaymentMode = (typeof PAYMENT_MODE_KEYS)[number];

/** A payment as the page sends it: amount in rupees to the paise, reference trimmed or null. */
export interface SalePaymentInput {
  mode: PaymentMode | string;
  amount: number;
  /** Always null for cash. */
  reference: string | null;
}

/** A payment of a stored sale. */
export interface SalePayment {
  id: Id;
  mode: PaymentMode | string;
  amount: Decimal;
  reference?: string | null;
}

/** A line of a stored sale (`id` is what a return names as `sale_item_id`). */
export interface SaleLine {
  id: Id;
  item_id?: Id | null;
  item_name: string;
  item?: { pack_size?: string | null; manufacturer?: { short_name?: string | null; name?: string | null } | null } | null;
  batch_no?: string | null;
  expiry_date?: IsoDate | null;
  hsn_code?: string | null;
  quantity: Decimal;
  returned_qty?: Decimal | null;
  mrp?: Decimal | null;
  /** Selling rate per unit, GST included. */
  rate: Decimal;
  discount_percent?: Decimal | null;
  gst_rate?: Decimal | null;
  taxable_amount?: Decimal | null;
  tax_amount?: Decimal | null;
  amount: Decimal;
}

/** A return booked against a sale. */
export interface SaleReturnRow {
  id: Id;
  return_no: string;
  return_date: IsoDate;
  refund_mode: RefundMode | string;
  reason?: string | null;
  amount: Decimal;
}

export interface Sale {
  id: Id;
  /** The server's internal invoice number, kept for GST and accounts. */
  invoice_no: string;
  /** The shop's own printed bill number; printed instead of `invoice_no` when present. */
  bill_no?: string | null;
  bill_date: IsoDate;
  print_date?: IsoDate | null;
  created_at?: IsoDateTime | null;
  creator?: Named | null;
  print_count?: number | null;
  status: 'final' | 'cancelled' | string;
  cancel_reason?: string | null;
  document_type: DocumentType | string;
  sale_type: SaleType | string;
  source?: string | null;
  customer_id?: Id | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  customer?: { name?: string | null; phone?: string | null; gstin?: string | null; address?: string | null } | null;
  doctor_id?: Id | null;
  doctor_name?: string | null;
  doctor?: { name?: string | null; registration_no?: string | null } | null;
  is_interstate?: boolean | null;
  notes?: string | null;
  gross_amount: Decimal;
  item_discount: Decimal;
  bill_discount: Decimal;
  taxable_amount: Decimal;
  cgst: Decimal;
  sgst: Decimal;
  igst: Decimal;
  round_off: Decimal;
  net_amount: Decimal;
  paid_amount: Decimal;
  balance_amount: Decimal;
  items: SaleLine[];
  payments: SalePayment[];
  returns?: SaleReturnRow[];
}
