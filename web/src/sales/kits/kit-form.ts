// The kit dialog's rules: its rows, the checks before saving and the body sent.
import { cellNumber } from '../entry/bill';

export interface KitItemRow {
  item_id: number;
  name: string;
  /** As typed in the Qty cell. */
  quantity: string;
}

export interface KitRecord {
  id?: number;
  code?: string | null;
  name?: string | null;
  description?: string | null;
  is_active?: unknown;
  items?: Array<{ item_id: number | string; quantity: number | string | null; item?: { name?: string | null } | null }>;
}

export interface KitDraft {
  code: string;
  name: string;
  description: string;
  is_active: boolean;
  items: KitItemRow[];
}

export const NAME_MISSING = 'Enter the kit name';
export const NO_ITEMS = 'Add at least one medicine to the kit';
export const BAD_QUANTITY = 'Quantity must be more than 0';

export function kitDraft(record?: KitRecord | null): KitDraft {
  if (!record) return { code: '', name: '', description: '', is_active: true, items: [] };
  const active = record.is_active;
  return {
    code: record.code ?? '',
    name: record.name ?? '',
    description: record.description ?? '',
    is_active: active === undefined || active === null ? true : active === true || active === 1 || active === '1' || active === 'true',
    items: (record.items ?? []).map((row) => ({
      item_id: Number(row.item_id),
      name: row.item?.name || `#${row.item_id}`,
      quantity: row.quantity === null || row.quantity === undefined ? '' : String(row.quantity),
    })),
  };
}

/** A typed quantity as a number above 0, or null. */
export function kitQuantity(text: string): number | null {
  if (text.trim() === '') return null;
  const n = cellNumber(text);
  return n !== null && Number.isFinite(n) && n > 0 ? n : null;
}

export type KitCheck =
  | { ok: true; body: Record<string, unknown> }
  | { ok: false; message: string; name?: string; rows?: Record<number, string> };

/** The checks of Save, and the body when they pass. A quantity that is not a number above 0 stops it. */
export function checkKit(draft: KitDraft): KitCheck {
  if (draft.name.trim() === '') return { ok: false, message: NAME_MISSING, name: NAME_MISSING };
  if (draft.items.length === 0) return { ok: false, message: NO_ITEMS };
  const rows: Record<number, string> = {};
  const items = draft.items.map((row, index) => {
    const quantity = kitQuantity(row.quantity);
    if (quantity === null) rows[index] = BAD_QUANTITY;
    return { item_id: row.item_id, quantity };
  });
  if (Object.keys(rows).length > 0) return { ok: false, message: BAD_QUANTITY, rows };
  return {
    ok: true,
    body: {
      code: draft.code.trim() === '' ? null : draft.code.trim(),
      name: draft.name.trim(),
      description: draft.description,
      is_active: draft.is_active,
      items,
    },
  };
}
