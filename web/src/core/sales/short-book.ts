// The short book as the counter notes to it: items running out, for re-ordering.
import { apiClient } from '../http';
import type { Id } from '../records/common';

export const SHORT_BOOK_PATH = '/short-book';

/** A short-book entry sent from the counter: an item with a quantity, or a typed name. */
export type ShortBookNote =
  | { item_id: Id; quantity: number; source: 'sales' | 'manual'; supplier_id?: Id | null }
  | { item_name: string; quantity: number; source: 'sales' | 'manual' };

/**
 * The quantity to re-order from a typed answer: a number above 0, else 1. "-5" reads as 1, so
 * a stray minus never lowers an open entry the quantity is added to.
 */
export function reorderQty(answer: string | null | undefined): number {
  const value = Number(String(answer ?? '').trim());
  return Number.isFinite(value) && value > 0 ? value : 1;
}

export async function postShortBook(note: ShortBookNote): Promise<void> {
  await apiClient.post(SHORT_BOOK_PATH, note);
}
