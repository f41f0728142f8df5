// The requests that change a stored sale: a return against it and its cancellation. The
// Shop Server checks both and computes the refund; the page only sends them.
import type { UseMutationResult } from '@tanstack/react-query';
import { usePost } from '../data';
import type { Id } from '../records/common';
import type { RefundMode } from '../records/sale-readers';

/** A return against a bill: only the lines with a quantity above 0. */
export interface SaleReturnInput {
  /** The sale's id, repeated from the path. */
  id: Id;
  items: Array<{ sale_item_id: Id; quantity: number }>;
  refund_mode: RefundMode;
  /** Trimmed, at most 255 characters, or null when empty. */
  reason: string | null;
}

export interface CancelSaleInput {
  id: Id;
  /** Required, trimmed. */
  reason: string;
}

/** What a return or a cancellation changes: the bills, the stock and the dashboard's figures. */
export const SALE_CHANGE_PREFIXES = ['/sales', '/items', '/inventory', '/dashboard'] as const;

/** POST /sales/{id}/returns; on success every cached answer under the four prefixes is stale. */
export function useSaleReturn(): UseMutationResult<unknown, unknown, SaleReturnInput> {
  return usePost<SaleReturnInput>((value) => `/sales/${String(value.id)}/returns`, SALE_CHANGE_PREFIXES);
}

/** POST /sales/{id}/cancel with the same prefixes made stale on success. */
export function useCancelSale(): UseMutationResult<unknown, unknown, CancelSaleInput> {
  return usePost<CancelSaleInput>((value) => `/sales/${String(value.id)}/cancel`, SALE_CHANGE_PREFIXES);
}
