// The records of the stock views as the Shop Server sends them.
import type { Decimal, Id, IsoDate } from '../../core/records';

/** One row of GET /inventory/stock. */
export interface StockRow {
  id: Id;
  name: string;
  code?: string | null;
  pack_size?: string | null;
  schedule?: string | null;
  rack?: string | null;
  manufacturer?: { name?: string | null } | null;
  stock: Decimal;
  min_stock?: Decimal | null;
  reorder_level?: Decimal | null;
  nearest_expiry?: IsoDate | null;
  mrp?: Decimal | null;
  stock_value?: Decimal | null;
}

export interface ExpiryBucket {
  key: string;
  label: string;
  count: number;
  quantity: Decimal;
  value: Decimal;
}

export interface ExpiryRow {
  id: Id;
  item_name?: string | null;
  pack_size?: string | null;
  rack?: string | null;
  batch_no?: string | null;
  expiry_date?: IsoDate | null;
  days_left: number;
  quantity: Decimal;
  mrp?: Decimal | null;
  value?: Decimal | null;
}

/** The `data` of GET /inventory/expiry. */
export interface ExpiryReport {
  buckets: ExpiryBucket[];
  rows: ExpiryRow[];
}

/** One movement of the stock ledger. */
export interface StockMovement {
  id: Id;
  created_at?: string | null;
  item_id?: Id | null;
  batch_id?: Id | null;
  item_name?: string | null;
  batch_no?: string | null;
  type?: string | null;
  quantity: Decimal;
  before_qty: Decimal;
  after_qty: Decimal;
  rate?: Decimal | null;
  reason?: string | null;
  user_name?: string | null;
}
