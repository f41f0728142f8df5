// The filters of the movement list, and how tab parameters set them.
import type { DateRangeValue } from '../../kit';

export interface MovementFilters {
  item: { id: number | string; label: string } | null;
  batchId: number | string | null;
  type: string;
  range: DateRangeValue;
}

function idOf(value: unknown): number | string | null {
  if (typeof value === 'number' && Number.isFinite(value) && value > 0) return value;
  if (typeof value === 'string' && /^\d+$/.test(value) && value !== '0') return Number(value);
  return null;
}

/** The filters after the tab was opened with `params` (itemId, itemName, batchId, type). */
export function applyMovementParams(filters: MovementFilters, params: Record<string, unknown>): MovementFilters {
  const next = { ...filters };
  const itemId = idOf(params.itemId);
  if (itemId !== null) {
    const name = typeof params.itemName === 'string' && params.itemName.trim() ? params.itemName : `Item #${itemId}`;
    next.item = { id: itemId, label: name };
    next.batchId = null;
  }
  const batchId = idOf(params.batchId);
  if (batchId !== null) next.batchId = batchId;
  if (typeof params.type === 'string' && params.type) next.type = params.type;
  return next;
}

/** The query parameters of the list. */
export function movementQuery(filters: MovementFilters): Record<string, unknown> {
  return {
    item_id: filters.item?.id ?? null,
    batch_id: filters.batchId,
    type: filters.type || null,
    from: filters.range.from || null,
    to: filters.range.to || null,
  };
}
