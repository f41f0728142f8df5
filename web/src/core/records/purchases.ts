import type { Decimal, Id, IsoDate, IsoDateTime, Named } from './common';

export interface PurchaseLine {
  /** Sent back as `purchase_item_id` in returns. */
  id: Id;
  item_id: Id;
  item?: { name?: string | null; pack_size?: string | null } | null;
  batch_no: string;
  expiry_date?: IsoDate | null;
  quantity: Decimal;
  free_qty?: Decimal | null;
  returned_qty?: Decimal | null;
  /** Excluding GST. */
  purchase_rate: Decimal;
  discount_percent?: Decimal | null;
  gst_rate: Decimal;
  effective_rate?: Decimal | null;
  amount: Decimal;
  mrp?: Decimal | null;
  sale_rate?: Decimal | null;
}

export interface PurchaseReturnRow {
  id: Id;
  return_no: string;
  return_date: IsoDate;
  reason?: string | null;
  amount: Decimal;
}

export interface Purchase {
  id: Id;
  entry_no?: string | null;
  invoice_no: string;
  invoice_date: IsoDate;
  received_date?: IsoDate | null;
  supplier_id?: Id | null;
  supplier?: Named | null;
  purchase_order_id?: Id | null;
  /** "cancelled" marks a cancelled purchase. */
  status?: string | null;
  source?: string | null;
  notes?: string | null;
  created_at?: IsoDateTime | null;
  gross_amount?: Decimal | null;
  discount_amount?: Decimal | null;
  taxable_amount?: Decimal | null;
  cgst?: Decimal | null;
  sgst?: Decimal | null;
  igst?: Decimal | null;
  other_charges?: Decimal | null;
  round_off?: Decimal | null;
  net_amount: Decimal;
  paid_amount?: Decimal | null;
  /** List rows. */
  balance?: Decimal | null;
  items?: PurchaseLine[];
  returns?: PurchaseReturnRow[];
}

export const PURCHASE_PAYMENT_MODES = ['cash', 'bank', 'upi', 'cheque'] as const;
export type PurchasePaymentMode = (typeof PURCHASE_PAYMENT_MODES)[number];

/** Body of POST /purchases. */
export interface PurchaseInput {
  supplier_id: Id;
  invoice_no: string;
  invoice_date: IsoDate;
  received_date: IsoDate | null;
  purchase_order_id: Id | null;
  other_charges: number;
  /** 0 for a credit purchase. */
  paid_amount: number;
  /** null for a credit purchase. */
  payment_mode: PurchasePaymentMode | null;
  notes: string | null;
  items: {
    item_id: Id;
    batch_no: string;
    /** Last day of the entered month; null when no expiry was entered. */
    expiry_date: IsoDate | null;
    mfg_date: null;
    quantity: number;
    free_qty: number;
    purchase_rate: number;
    mrp: number;
    sale_rate: number;
    discount_percent: number;
    gst_rate: number;
  }[];
}

export type PurchaseOrderStatus = 'draft' | 'sent' | 'partial' | 'received' | 'cancelled';

/** One line of a purchase order as the purchase entry reads it. */
export interface PurchaseOrderLine {
  id?: Id;
  item_id: Id;
  item?: { name?: string | null; pack_size?: string | null } | null;
  quantity: Decimal;
  free_qty?: Decimal | null;
  received_qty?: Decimal | null;
  /** Ordered rate, GST excluded; 0 or missing when none was agreed. */
  rate?: Decimal | null;
}

/** A purchase order (list rows carry no `items`). */
export interface PurchaseOrder {
  id: Id;
  po_no: string;
  po_date?: IsoDate | null;
  status: PurchaseOrderStatus | string;
  supplier_id: Id;
  supplier?: Named | null;
  items?: PurchaseOrderLine[];
}

/** Body of POST /purchases/{id}/returns. */
export interface PurchaseReturnInput {
  items: { purchase_item_id: Id; quantity: number }[];
  reason: string;
}
