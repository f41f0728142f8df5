// The stock vocabulary and display rules shared by the inventory screens: stock filters,
// expiry colours, bucket tones, movement types and their tones, adjustment types.
// Pure functions; the cells that draw them live in StockCells.tsx.
import type { BadgeTone, StatColor } from '../../kit';
import { daysFromToday, formatMonth, toNumber } from '../../kit';

export const STOCK_FILTERS = [
  { value: 'all', label: 'All' },
  { value: 'low', label: 'Low stock' },
  { value: 'out', label: 'Out of stock' },
  { value: 'near_expiry', label: 'Near expiry' },
  { value: 'expired', label: 'Expired' },
  { value: 'dead', label: 'Dead (90d)' },
] as const;

export type StockFilter = (typeof STOCK_FILTERS)[number]['value'];

/** The filter named by a tab parameter, or null when it names none of the six. */
export function stockFilterParam(value: unknown): StockFilter | null {
  return STOCK_FILTERS.some((f) => f.value === value) ? (value as StockFilter) : null;
}

/** Days from an expiry below which it is shown as coming soon. */
export const EXPIRY_SOON_DAYS = 90;

export type ExpiryTone = 'none' | 'expired' | 'soon' | 'ok';

/** What `ExpiryCell` shows for a date: month text, colour and tooltip. */
export function expiryCellState(date: string | null | undefined): { text: string; tone: ExpiryTone; title?: string } {
  const d = daysFromToday(date);
  if (!date || d === null) return { text: '-', tone: 'none' };
  const text = formatMonth(date);
  if (d < 0) return { text, tone: 'expired', title: `Expired ${-d} day(s) ago` };
  return { text, tone: d < EXPIRY_SOON_DAYS ? 'soon' : 'ok', title: `${d} day(s) left` };
}

/** Row colour of a stock or batch row by its (nearest) expiry. */
export function stockExpiryRowClass(date: string | null | undefined): string | undefined {
  const d = daysFromToday(date);
  if (d === null) return undefined;
  if (d < 0) return 'row-expired';
  if (d < EXPIRY_SOON_DAYS) return 'row-warning';
  return undefined;
}

export interface StockLevels {
  stock?: unknown;
  min_stock?: unknown;
  reorder_level?: unknown;
}

/** The stock figure's colour: `out` at 0 or less, `low` at or under max(reorder level, minimum). */
export function stockTone(row: StockLevels): 'out' | 'low' | 'none' {
  const stock = toNumber(row.stock);
  if (stock <= 0) return 'out';
  const threshold = Math.max(toNumber(row.reorder_level), toNumber(row.min_stock));
  return threshold > 0 && stock <= threshold ? 'low' : 'none';
}

/** Tile colour of an expiry bucket key (expired, days_30, …, days_180_plus). */
export function expiryBucketTone(key: string): StatColor {
  if (key === 'expired') return 'red';
  if (key.endsWith('_plus')) return 'green';
  const days = Number(key.slice(key.indexOf('_') + 1));
  if (!Number.isFinite(days)) return 'blue';
  if (days <= 30) return 'orange';
  if (days <= 90) return 'yellow';
  return 'blue';
}

/** "Days left" of an expiry report row: its text and colour. */
export function daysLeftCell(days: number): { text: string; tone: 'expired' | 'soon' | 'none' } {
  if (days < 0) return { text: `${-days} ago`, tone: 'expired' };
  return { text: String(days), tone: days <= 90 ? 'soon' : 'none' };
}

/** Row colour of an expiry report row by its days left. */
export function expiryReportRowClass(days: number): string | undefined {
  if (days < 0) return 'row-expired';
  if (days <= 30) return 'row-error';
  if (days <= 90) return 'row-warning';
  return undefined;
}

/** Most rows the expiry report sends. */
export const EXPIRY_ROW_LIMIT = 2000;

/** The count of the expiry table's foot. */
export function expiryFootCount(rows: number): string {
  return `${rows} batch(es)${rows >= EXPIRY_ROW_LIMIT ? ` (first ${EXPIRY_ROW_LIMIT} shown)` : ''}`;
}

export const MOVEMENT_TYPES = [
  'purchase',
  'sale',
  'sale_return',
  'purchase_return',
  'adjustment',
  'damage',
  'transfer_in',
  'transfer_out',
  'opening',
] as const;

export const MOVEMENT_TONES: Readonly<Record<string, BadgeTone>> = {
  purchase: 'green',
  opening: 'green',
  sale_return: 'blue',
  transfer_in: 'blue',
  sale: 'gray',
  purchase_return: 'orange',
  transfer_out: 'orange',
  adjustment: 'purple',
  damage: 'red',
};

/** The badge tone of a movement type; types outside the list are yellow. */
export function movementTone(type: string | null | undefined): BadgeTone {
  return (type && Object.prototype.hasOwnProperty.call(MOVEMENT_TONES, type) ? MOVEMENT_TONES[type] : undefined) ?? 'yellow';
}

/** "sale_return" → "sale return". */
export function movementTypeLabel(type: string | null | undefined): string {
  return (type ?? '').replace(/_/g, ' ');
}

export const ADJUSTMENT_TYPES = ['correction', 'damage', 'breakage', 'leakage', 'theft', 'expired'] as const;
export type AdjustmentType = (typeof ADJUSTMENT_TYPES)[number];
