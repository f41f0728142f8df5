// Data hooks of the stock screens. Every stock change refreshes the /inventory and /items
// queries, so the lists elsewhere show the new quantities.
import { useList, usePost } from '../../core/data';
import type { Batch, Id } from '../../core/records';
import type { ExpiryReport, StockMovement } from './stock-records';

export const STOCK_PREFIXES = ['/inventory', '/items'] as const;
const BATCH_PAGE = 200;

/** The item's batches (first 200), with stock only unless `includeEmpty`; nothing is read without an item. */
export function useBatches({ itemId, includeEmpty = false }: { itemId: Id | null | undefined; includeEmpty?: boolean }) {
  const query = useList<{ data?: Batch[] }>(
    itemId ? '/inventory/batches' : null,
    { item_id: itemId, include_empty: includeEmpty ? 1 : 0, per_page: BATCH_PAGE },
  );
  return { ...query, rows: Array.isArray(query.data?.data) ? query.data.data : [] };
}

/** The expiry report of one bucket, or of all while `bucket` is empty. */
export function useExpiryBuckets({ bucket }: { bucket?: string | null }) {
  const query = useList<{ data?: ExpiryReport }>('/inventory/expiry', bucket ? { bucket } : {});
  const report = query.data?.data;
  return {
    ...query,
    report,
    buckets: Array.isArray(report?.buckets) ? report.buckets : [],
    rows: Array.isArray(report?.rows) ? report.rows : [],
  };
}

export interface AdjustmentRequest {
  batch_id: Id;
  quantity: number;
  type: string;
  reason: string;
}

/** POST /inventory/adjustments; answers the recorded movement. */
export function useStockAdjustment() {
  return usePost<AdjustmentRequest, { data: StockMovement }>('/inventory/adjustments', STOCK_PREFIXES);
}

export interface OpeningStockRequest {
  item_id: Id;
  batch_no: string;
  expiry_date: string | null;
  mrp: number | null;
  purchase_rate: number | null;
  sale_rate: number | null;
  quantity: number;
}

/** POST /inventory/opening-stock; answers the entry's id and the batch's stock after it. */
export function useOpeningStock() {
  return usePost<OpeningStockRequest, { data: { id: Id; after_qty: number | string } }>('/inventory/opening-stock', STOCK_PREFIXES);
}
