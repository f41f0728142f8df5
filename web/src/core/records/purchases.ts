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

/** Order statuses, in the list filter's order. */
export const PO_STATUSES = ['draft', 'sent', 'partial', 'received', 'cancelled'] as const;
export type PurchaseOrderStatus = (typeof PO_STATUSES)[number];

/** The moves the order detail offers from each status; `received` and `cancelled` are final. */
export const PO_TRANSITIONS: Readonly<Record<PurchaseOrderStatus, readonly PurchaseOrderStatus[]>> = {
  draft: ['sent', 'cancelled'],
  sent: ['partial', 'received', 'cancelled'],
  partial: ['received', 'cancelled'],
  received: [],
  cancelled: [],
};

/** The button of each move, by the status it leads to. */
export const PO_ACTION_LABELS: Readonly<Record<Exclude<PurchaseOrderStatus, 'draft'>, string>> = {
  sent: 'Mark sent',
  partial: 'Mark partially received',
  received: 'Mark received',
  cancelled: 'Cancel PO',
};

/** One line of a purchase order. */
export interface PurchaseOrderLine {
  id?: Id;
  item_id: Id;
  item?: { name?: string | null; pack_size?: string | null } | null;
  quantity: Decimal;
  free_qty?: Decimal | null;
  /** Received so far by purchases saved against the order. */
  received_qty?: Decimal | null;
  /** Ordered rate, GST excluded; 0 or missing when none was agreed. */
  rate?: Decimal | null;
}

/** A purchase order (list rows carry no `items`, and add `items_count`). */
export interface PurchaseOrder {
  id: Id;
  po_no: string;
  po_date?: IsoDate | null;
  expected_date?: IsoDate | null;
  status: PurchaseOrderStatus | string;
  notes?: string | null;
  supplier_id: Id;
  supplier?: {
    name?: string | null;
    address?: string | null;
    city?: string | null;
    phone?: string | null;
    gstin?: string | null;
  } | null;
  items_count?: number | null;
  total?: Decimal | null;
  items?: PurchaseOrderLine[];
}

/** Body of POST /purchase-orders. */
export interface PurchaseOrderInput {
  supplier_id: Id;
  po_date: IsoDate;
  expected_date: IsoDate | null;
  notes: string | null;
  items: { item_id: Id; quantity: number; free_qty: number; rate: number }[];
}

/** A row of GET /purchase-orders/suggestions: an item at or below its reorder level. */
export interface ReorderSuggestion {
  item_id: Id;
  name: string;
  pack_size?: string | null;
  stock: Decimal;
  min_stock?: Decimal | null;
  reorder_level: Decimal;
  max_stock?: Decimal | null;
  avg_daily_sales?: Decimal | null;
  suggested_qty: Decimal;
  last_rate?: Decimal | null;
  last_supplier_name?: string | null;
}

/** Body of POST /purchases/{id}/returns. */
export interface PurchaseReturnInput {
  items: { purchase_item_id: Id; quantity: number }[];
  reason: string;
}

/** An expense bill booked against an expense head, as the list reads it. */
export interface GeneralPurchase {
  id: Id;
  entry_no: string;
  bill_no?: string | null;
  bill_date: IsoDate;
  supplier?: Named | null;
  expense_account?: Named | null;
  taxable_amount: Decimal;
  gst_rate: Decimal;
  total_amount: Decimal;
  payment_mode: string;
  status?: string | null;
}

export const GENERAL_PURCHASE_MODES = ['credit', 'cash', 'bank', 'upi'] as const;
export type GeneralPurchaseMode = (typeof GENERAL_PURCHASE_MODES)[number];
export const GENERAL_PURCHASE_GST_RATES = [0, 5, 12, 18, 28] as const;

/** Body of POST /general-purchases. */
export interface GeneralPurchaseInput {
  supplier_id: Id | null;
  supplier: string;
  expense_account_id: Id | null;
  expense: string;
  bill_no: string | null;
  bill_date: IsoDate;
  taxable_amount: number;
  gst_rate: number;
  payment_mode: GeneralPurchaseMode;
  narration: string | null;
  is_interstate: boolean;
}

/** Tax deducted at source on some of a supplier's bills, as the list reads it. */
export interface TdsEntry {
  id: Id;
  entry_no: string;
  entry_date: IsoDate;
  supplier?: Named | null;
  section: string;
  bill_nos: string;
  base_amount: Decimal;
  tds_percent: Decimal;
  tds_amount: Decimal;
}

/** A supplier's bill open to TDS. */
export interface TdsBill {
  id: Id;
  entry_no: string;
  invoice_no: string;
  invoice_date: IsoDate;
  taxable_amount: Decimal;
  net_amount: Decimal;
  tds_amount: Decimal;
  balance: Decimal;
}

/** Body of POST /tds-entries. */
export interface TdsEntryInput {
  supplier_id: Id;
  purchase_ids: Id[];
  tds_percent: number;
  entry_date: IsoDate;
  section: string;
}
