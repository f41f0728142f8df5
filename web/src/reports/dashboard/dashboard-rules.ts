// The dashboard's pure rules: how figures are written, the trend's points, the donut's
// slices and the expiry marks. The screen only lays these out.
import { daysFromToday, formatCompact, formatDate, formatMoney, humanize, toNumber } from '../../kit';

const CRORE = 10_000_000;
const LAKH = 100_000;

function moneyWithin(value: unknown, threshold: number): string {
  const n = toNumber(value);
  return Math.abs(n) >= threshold ? '₹ ' + formatCompact(n) : formatMoney(n);
}

/** A main tile's money: compact from one crore up, else full with two decimals. */
export function bigMoney(value: unknown): string {
  return moneyWithin(value, CRORE);
}

/** A small tile's money: compact from one lakh up. */
export function tileMoney(value: unknown): string {
  return moneyWithin(value, LAKH);
}

const COUNT = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 0, maximumFractionDigits: 3 });

/** A count: Indian grouping, no currency sign. */
export function countText(value: unknown): string {
  return COUNT.format(toNumber(value));
}

/** "1234 bills": the bill count as a plain number. */
export function billsText(value: unknown): string {
  return `${toNumber(value)} bills`;
}

export interface TrendSeries {
  key: 'sales' | 'purchase';
  label: string;
  color: string;
}

export const TREND_SERIES: readonly TrendSeries[] = [
  { key: 'sales', label: 'Sales', color: 'var(--viz-1)' },
  { key: 'purchase', label: 'Purchase', color: 'var(--viz-2)' },
];

export interface TrendPoint {
  date: string;
  sales: number;
  purchase: number;
}

export function trendPoints(raw: unknown): TrendPoint[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((p): p is Record<string, unknown> => !!p && typeof p === 'object')
    .map((p) => ({ date: String(p.date ?? ''), sales: toNumber(p.sales), purchase: toNumber(p.purchase) }));
}

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})/;

/** The axis label of a day: "05/03" for 2024-03-05; anything else as it is. */
export function axisDate(value: unknown): string {
  const text = String(value ?? '');
  const m = ISO_DAY.exec(text);
  return m ? `${m[3]}/${m[2]}` : text;
}

/** The tooltip's day: "05/03/2024". */
export function tooltipDate(value: unknown): string {
  return formatDate(value);
}

export const PAYMENT_MODE_ORDER: readonly string[] = [
  'cash',
  'card',
  'upi',
  'credit',
  'bank',
  'cheque',
  'wallet',
  'credit_note',
];

export interface DonutSlice {
  mode: string;
  label: string;
  total: number;
  color: string;
  /** Whole-number share for the table: "59%". */
  share: string;
  /** One decimal for the tooltip: "58.8%". */
  tooltipShare: string;
}

export interface Donut {
  slices: DonutSlice[];
  sum: number;
  /** Degrees between slices: none for a single slice. */
  gap: number;
}

export function modeColor(mode: string): string {
  const at = PAYMENT_MODE_ORDER.indexOf(mode);
  return at >= 0 ? `var(--viz-${at + 1})` : 'var(--viz-other)';
}

export function donutSlices(raw: unknown): Donut {
  const entries = (Array.isArray(raw) ? raw : [])
    .filter((p): p is Record<string, unknown> => !!p && typeof p === 'object')
    .map((p) => ({ mode: String(p.mode ?? ''), total: toNumber(p.total) }))
    .filter((p) => p.total > 0);
  const rank = (mode: string) => {
    const at = PAYMENT_MODE_ORDER.indexOf(mode);
    return at >= 0 ? at : PAYMENT_MODE_ORDER.length;
  };
  // A stable sort keeps unknown modes in their order, after the known ones.
  entries.sort((a, b) => rank(a.mode) - rank(b.mode));
  const sum = entries.reduce((s, e) => s + e.total, 0);
  const slices = entries.map((e) => ({
    mode: e.mode,
    label: humanize(e.mode),
    total: e.total,
    color: modeColor(e.mode),
    share: sum > 0 ? `${Math.round((e.total * 100) / sum)}%` : '0%',
    tooltipShare: sum > 0 ? `${((e.total * 100) / sum).toFixed(1)}%` : '0%',
  }));
  return { slices, sum, gap: slices.length > 1 ? 1.5 : 0 };
}

export type ExpiryTone = 'expired' | 'warning' | null;

export interface ExpiryMark {
  tone: ExpiryTone;
  /** " · expired" or " · 12d"; empty when the date cannot be read. */
  note: string;
}

/** How an expiring batch is marked: past → expired (red), within 30 days → warning. */
export function expiryMark(date: string | null | undefined): ExpiryMark {
  const days = daysFromToday(date);
  if (days === null) return { tone: null, note: '' };
  if (days < 0) return { tone: 'expired', note: ' · expired' };
  return { tone: days <= 30 ? 'warning' : null, note: ` · ${days}d` };
}
