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

/** The kinds of claim memo, in menu order. */
export const CLAIM_TYPES = ['tax_invoice', 'delivery_challan'] as const;
export type ClaimType = (typeof CLAIM_TYPES)[number];
/** The form's and the print's names of each kind. */
export const CLAIM_TYPE_LABELS: Readonly<Record<ClaimType, string>> = {
  tax_invoice: 'Claim Memo (Tax Invoice)',
  delivery_challan: 'Claim Memo (Delv Challan)',
};
/** The lists' short names of each kind. */
export const CLAIM_TYPE_SHORT: Readonly<Record<ClaimType, string>> = {
  tax_invoice: 'Tax Invoice',
  delivery_challan: 'Delv Challan',
};
/** Why goods are claimed, in menu order. */
export const CLAIM_REASONS = ['expiry', 'breakage', 'short', 'damaged', 'other'] as const;
export type ClaimReason = (typeof CLAIM_REASONS)[number];
/** Each claim status with its badge tone; also the order of the status filter. */
export const CLAIM_STATUS_TONES = {
  pending: 'yellow',
  received: 'blue',
  adjusted: 'green',
  written_off: 'gray',
  cancelled: 'red',
} as const;
export type ClaimStatus = keyof typeof CLAIM_STATUS_TONES;
export const CLAIM_STATUSES = Object.keys(CLAIM_STATUS_TONES) as ClaimStatus[];

/** What the supplier gave back, in menu order. */
export const CLAIM_RECEIPT_MODES = [
  { value: 'credit_note', label: 'Credit note (adjust in account)' },
  { value: 'cash', label: 'Cash' },
  { value: 'cheque', label: 'Cheque' },
  { value: 'bank', label: 'Bank transfer' },
  { value: 'upi', label: 'UPI' },
] as const;
export type ClaimReceiptMode = (typeof CLAIM_RECEIPT_MODES)[number]['value'];

/** One line of a claim memo. */
export interface ClaimLine {
  id?: Id;
  item_id: Id;
  item?: { name?: string | null; pack_size?: string | null } | null;
  /** Null for goods not in stock. */
  batch_id?: Id | null;
  purchase_id?: Id | null;
  batch_no?: string | null;
  expiry_date?: IsoDate | null;
  quantity: Decimal;
  free_qty?: Decimal | null;
  /** Before GST. */
  rate: Decimal;
  mrp?: Decimal | null;
  gst_rate?: Decimal | null;
  amount?: Decimal | null;
  remarks?: string | null;
}

/** A claim memo on a supplier (list rows carry no `items`, and add `items_count`). */
export interface Claim {
  id: Id;
  claim_no: string;
  claim_date: IsoDate;
  claim_type: ClaimType | string;
  supplier_id: Id;
  supplier?: { name?: string | null; gstin?: string | null; address?: string | null } | null;
  reason?: ClaimReason | string | null;
  remarks?: string | null;
  status: ClaimStatus | string;
  items_count?: number | null;
  taxable_amount?: Decimal | null;
  cgst?: Decimal | null;
  sgst?: Decimal | null;
  igst?: Decimal | null;
  total_amount: Decimal;
  received_amount?: Decimal | null;
  written_off_amount?: Decimal | null;
  balance_amount: Decimal;
  credit_note_no?: string | null;
  items?: ClaimLine[];
}

/** Body of POST /claims and PUT /claims/{id}. */
export interface ClaimInput {
  supplier_id: Id;
  supplier: string;
  claim_type: ClaimType;
  claim_date: IsoDate;
  reason: ClaimReason;
  remarks: string;
  items: {
    item_id: Id;
    batch_id: Id | null;
    purchase_id: Id | null;
    batch_no: string | null;
    expiry_date: IsoDate | null;
    quantity: number;
    free_qty: number;
    rate: number;
    mrp: number;
    gst_rate: number;
    remarks: string | null;
  }[];
}

/** A row of GET /claims/expiry: a batch of the supplier's goods, as a claim line. */
export interface ExpiryClaimRow {
  item_id: Id;
  item_name: string;
  batch_id: Id;
  batch_no: string;
  expiry_date: IsoDate;
  quantity: Decimal;
  free_qty: Decimal;
  rate: Decimal;
  mrp: Decimal;
  gst_rate: Decimal;
  purchase_id?: Id | null;
  expired: boolean;
}

/** Body of POST /claims/{id}/receive. */
export interface ClaimReceipt {
  amount: number;
  mode: ClaimReceiptMode | string;
  credit_note_no: string | null;
  credit_note_date: IsoDate;
  purchase_id: Id | null;
  write_off_rest: boolean;
}

/** A row of GET /claims/outstanding-bills: an unpaid bill of the claim's supplier. */
export interface OutstandingBill {
  id: Id;
  entry_no?: string | null;
  invoice_no: string;
  invoice_date: IsoDate;
  net_amount: Decimal;
  balance: Decimal;
}
