// Rules of the item list's rows.
import { isCatalogRow } from '../../kit';

/** An item list row (shop item or catalogue row). */
export interface ItemRow {
  id?: number | null;
  name?: string | null;
  code?: string | null;
  barcode?: string | null;
  composition?: string | null;
  manufacturer?: { name?: string | null } | null;
  category?: { name?: string | null } | null;
  pack_size?: string | null;
  mrp?: number | null;
  sale_rate?: number | null;
  gst_rate?: number | string | null;
  rack?: string | null;
  stock?: number | null;
  schedule?: string | null;
  prescription_required?: boolean | null;
  is_narcotic?: boolean | null;
  is_active?: boolean | null;
  source?: string | null;
  catalog_id?: number | null;
  [key: string]: unknown;
}

/** Catalogue rows take the catalogue tint; inactive rows are muted; active ones without stock warn. */
export function itemRowClass(row: ItemRow): string | undefined {
  if (isCatalogRow(row)) return 'row-catalog';
  if (row.is_active === false) return 'row-muted';
  if (Number(row.stock ?? 0) <= 0) return 'row-warning';
  return undefined;
}

/** A tab's `id` parameter as an item id: a whole number, or a text of digits. */
export function itemIdParam(value: unknown): number | null {
  if (typeof value === 'number') return Number.isInteger(value) && value > 0 ? value : null;
  if (typeof value === 'string' && /^\d+$/.test(value)) return Number(value) > 0 ? Number(value) : null;
  return null;
}
