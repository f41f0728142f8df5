// Stock transfers as the server sends them.
import type { Id } from '../../core/records';

export const TRANSFER_STATUSES = [
  'draft',
  'requested',
  'approved',
  'dispatched',
  'received',
  'partially_received',
  'rejected',
  'cancelled',
] as const;

export const TRANSFER_ACTIONS = ['edit', 'submit', 'reject', 'approve', 'dispatch', 'receive', 'cancel'] as const;
export type TransferAction = (typeof TRANSFER_ACTIONS)[number];

export interface TransferBranch {
  id?: Id;
  name?: string | null;
  code?: string | null;
  address?: string | null;
  phone?: string | null;
  gstin?: string | null;
  drug_licence_no?: string | null;
}

export type Num = number | string | null | undefined;

export interface StockTransferLine {
  id: Id;
  item_id: Id;
  item?: { name?: string | null; pack_size?: string | null; hsn_code?: string | null };
  batch_id: Id | null;
  batch_no?: string | null;
  expiry_date?: string | null;
  mrp?: Num;
  purchase_rate?: Num;
  effective_rate?: Num;
  qty_requested: Num;
  qty_approved: Num;
  qty_dispatched?: Num;
  qty_received?: Num;
  qty_damaged?: Num;
  qty_short?: Num;
  remarks?: string | null;
}

type Who = { name?: string | null } | null | undefined;

export interface StockTransfer {
  id: Id;
  transfer_no: string;
  status: string;
  direction?: string;
  from_branch_id: Id;
  to_branch_id: Id;
  from_branch?: TransferBranch | null;
  to_branch?: TransferBranch | null;
  reason?: string | null;
  notes?: string | null;
  vehicle_no?: string | null;
  transporter?: string | null;
  created_at?: string | null;
  requested_at?: string | null;
  approved_at?: string | null;
  dispatched_at?: string | null;
  received_at?: string | null;
  creator?: Who;
  requester?: Who;
  approver?: Who;
  dispatcher?: Who;
  receiver?: Who;
  company?: { legal_name?: string | null; name?: string | null; gstin?: string | null } | null;
  items?: StockTransferLine[];
  items_count?: number;
  dispatched_value?: Num;
  totals?: { lines?: Num; qty_requested?: Num; qty_dispatched?: Num; qty_received?: Num; value?: Num };
  loss_value?: Num;
  can?: Partial<Record<TransferAction, boolean>>;
}

export interface TransferSummary {
  incoming: { count: number; value: Num };
  outgoing: { count: number; value: Num };
  pending_approval: number;
  to_dispatch: number;
}

export interface BranchRow {
  id: Id;
  name: string;
  code?: string | null;
  is_active?: boolean;
}

export interface StockBatch {
  id: Id;
  batch_no: string;
  expiry_date?: string | null;
  quantity: Num;
}
