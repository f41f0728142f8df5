// The list cells of the Schemes master: what a scheme applies to, its offer and its dates.
import { toNumber } from '../../core/money';
import { formatDate } from '../../kit';

export interface SchemeRow {
  id?: unknown;
  name?: string | null;
  type?: string | null;
  is_active?: unknown;
  buy_qty?: unknown;
  free_qty?: unknown;
  discount_percent?: unknown;
  min_bill_value?: unknown;
  from_date?: string | null;
  to_date?: string | null;
  item?: { name?: string | null } | null;
  manufacturer?: { name?: string | null } | null;
}

/** A number as written by hand: no trailing zeros ("10", "2.5"). */
function plain(value: unknown): string {
  return String(toNumber(value));
}

/** "On": "Bill from ₹ 1000", the item's name, "All of {company}", or "-". */
export function schemeOn(row: SchemeRow): string {
  if (row.type === 'bill') return `Bill from ₹ ${plain(row.min_bill_value)}`;
  if (row.item?.name) return row.item.name;
  if (row.manufacturer?.name) return `All of ${row.manufacturer.name}`;
  return '-';
}

export function schemeOnCsv(row: SchemeRow): string {
  if (row.type === 'bill') return `Bill from ${plain(row.min_bill_value)}`;
  return row.item?.name || row.manufacturer?.name || '';
}

/** "Offer": "10 + 1 free" and "5% off", joined by " · ". */
export function schemeOffer(row: SchemeRow): string {
  const parts: string[] = [];
  const buy = toNumber(row.buy_qty);
  const free = toNumber(row.free_qty);
  if (buy > 0 && free > 0) parts.push(`${plain(buy)} + ${plain(free)} free`);
  if (toNumber(row.discount_percent) > 0) parts.push(`${plain(row.discount_percent)}% off`);
  return parts.join(' · ');
}

/** "Valid": "{from} – {to}", an open start as "any day" and an open end as "no end". */
export function schemeValid(row: SchemeRow): string {
  const from = row.from_date ? formatDate(row.from_date) : 'any day';
  const to = row.to_date ? formatDate(row.to_date) : 'no end';
  return `${from} – ${to}`;
}

export function isActive(row: SchemeRow): boolean {
  const v = row.is_active;
  return v === true || v === 1 || v === '1' || v === 'true';
}
