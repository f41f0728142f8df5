// Formatting helpers: every screen turns server values into text, and typed input into
// server values, through these pure functions. They never throw on bad input.
import { formatNumber, round2, toNumber } from '../../core/money';
import { randomUuid } from '../../core/random';
import { balanceSide } from '../../core/records/parties';

export { formatNumber, round2, toNumber } from '../../core/money';

const QTY = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 0, maximumFractionDigits: 3 });
const COMPACT_PART = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 0, maximumFractionDigits: 2 });

/** "₹ 1,234.50", or "-₹ 1,234.50" below zero. */
export function formatMoney(value: unknown): string {
  const n = toNumber(value);
  return (round2(n) < 0 ? '-₹ ' : '₹ ') + formatNumber(Math.abs(n));
}

/** Indian digit grouping with up to three decimals, no trailing zeros. */
export function formatQty(value: unknown): string {
  return QTY.format(toNumber(value));
}

// Indian compact units, built by hand so that every engine prints the same ("1.23L").
const COMPACT_UNITS: Array<[number, string]> = [
  [1e7, 'Cr'],
  [1e5, 'L'],
  [1e3, 'T'],
];

/** Indian compact notation with at most two decimals: "1.23T", "1.23L", "1.23Cr". */
export function formatCompact(value: unknown): string {
  const n = toNumber(value);
  const abs = Math.abs(n);
  const sign = round2(n) < 0 ? '-' : '';
  for (let i = 0; i < COMPACT_UNITS.length; i++) {
    const [size, unit] = COMPACT_UNITS[i];
    if (abs < size) continue;
    const scaled = Math.round((abs / size) * 100) / 100;
    const bigger = COMPACT_UNITS[i - 1];
    if (bigger && scaled * size >= bigger[0]) return sign + COMPACT_PART.format(1) + bigger[1];
    return sign + COMPACT_PART.format(scaled) + unit;
  }
  const plain = Math.round(abs * 100) / 100;
  if (plain >= 1000) return sign + COMPACT_PART.format(1) + 'T';
  return sign + COMPACT_PART.format(plain);
}

/**
 * A ledger balance as text: "12,34,567.50 Dr" when positive, "2,500.00 Cr" when negative, and
 * "0.00" for whatever rounds to zero paise (a residue such as -0.001 carries no side).
 */
export function formatDrCr(value: unknown): string {
  const { amount, side } = drCrSide(value);
  return side ? `${formatNumber(amount)} ${side}` : '0.00';
}

/** The side of a ledger balance once rounded to paise: "" when it rounds to zero. */
export function drCrSide(value: unknown): { amount: number; side: 'Dr' | 'Cr' | '' } {
  const { amount, side } = balanceSide(value);
  return round2(amount) === 0 ? { amount: 0, side: '' } : { amount, side };
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** The local calendar date of a date-time as yyyy-mm-dd. */
export function toIsoDate(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** The device's local date as yyyy-mm-dd. */
export function today(): string {
  return toIsoDate(new Date());
}

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})/;

function localDate(iso: string): Date | null {
  const m = ISO_DAY.exec(iso);
  if (!m) return null;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  date.setFullYear(Number(m[1]));
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The date n days later on the local calendar; text that is no date is returned unchanged. */
export function addDays(iso: string, n: number): string {
  const date = localDate(iso);
  if (!date) return iso;
  date.setDate(date.getDate() + n);
  return toIsoDate(date);
}

/** The first day of the month of a yyyy-mm-dd date (default today). */
export function firstOfMonth(iso: string = today()): string {
  return iso.slice(0, 8) + '01';
}

/** "dd/mm/yyyy" from the first ten characters of an ISO date or timestamp; other text unchanged. */
export function formatDate(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  const m = ISO_DAY.exec(value);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : value;
}

/** "mm/yyyy", the expiry display; other text unchanged. */
export function formatMonth(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  const m = /^(\d{4})-(\d{2})/.exec(value);
  return m ? `${m[2]}/${m[1]}` : value;
}

/** The instant in local time: "14/12/2026, 07:05 am"; unreadable text is returned as it came. */
export function formatDateTime(value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  const hours = date.getHours();
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return (
    `${pad2(date.getDate())}/${pad2(date.getMonth() + 1)}/${String(date.getFullYear()).padStart(4, '0')}, ` +
    `${pad2(hour12)}:${pad2(date.getMinutes())} ${hours < 12 ? 'am' : 'pm'}`
  );
}

/** Whole days from today's local midnight to the date's (negative in the past); null for empty. */
export function daysFromToday(value: string | null | undefined): number | null {
  if (!value) return null;
  const date = localDate(value.slice(0, 10));
  if (!date) return null;
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((date.getTime() - midnight.getTime()) / 86_400_000);
}

/**
 * Reads an expiry typed as month and year ("12/26", "1226", "01-2027") and answers the last
 * day of that month as yyyy-mm-dd; a full ISO date passes unchanged; anything else is null.
 */
export function parseExpiry(text: string | null | undefined): string | null {
  const value = (text ?? '').trim();
  if (!value) return null;
  if (/^\d{4}-\d{2}-\d{2}$/.test(value)) return value;
  const m = /^(\d{1,2})[/.-]?(\d{2}|\d{4})$/.exec(value);
  if (!m) return null;
  const month = Number(m[1]);
  if (month < 1 || month > 12) return null;
  let year = Number(m[2]);
  if (year < 100) year += 2000;
  const last = new Date(2000, month, 0);
  last.setFullYear(year, month, 0);
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(last.getDate())}`;
}

/** "half_day" → "Half Day": underscores become blanks, every word starts with a capital. */
export function humanize(text: string | null | undefined): string {
  return (text ?? '').replace(/_/g, ' ').replace(/(^|\s)(\S)/g, (_all, space: string, first: string) => space + first.toUpperCase());
}

export function labelOptions(keys: readonly string[]): Array<{ value: string; label: string }> {
  return keys.map((key) => ({ value: key, label: humanize(key) }));
}

/** A random version 4 UUID, also on plain-http pages where crypto.randomUUID is missing. */
export function uuid(): string {
  return randomUuid();
}

/** The part of a Windows path after the last backslash. */
export function basename(path: string | null | undefined): string {
  if (!path) return '';
  const at = path.lastIndexOf('\\');
  return at < 0 ? path : path.slice(at + 1);
}

export interface ExpiryState {
  state: 'none' | 'expired' | 'due' | 'ok';
  days: number | null;
}

export const DEFAULT_REMINDER_DAYS = 30;

export function expiryState(date: string | null | undefined, reminderDays: number = DEFAULT_REMINDER_DAYS): ExpiryState {
  const days = daysFromToday(date);
  if (days === null) return { state: 'none', days: null };
  if (days < 0) return { state: 'expired', days };
  if (days <= reminderDays) return { state: 'due', days };
  return { state: 'ok', days };
}

/** The expiry as written into CSV exports. */
export function expiryText(date: string | null | undefined, reminderDays: number = DEFAULT_REMINDER_DAYS): string {
  const { state, days } = expiryState(date, reminderDays);
  if (state === 'none') return '';
  if (state === 'expired') return 'expired';
  if (state === 'due') return `due in ${days}d`;
  return 'valid';
}

export function expiryRowClass(state: ExpiryState['state']): string | undefined {
  if (state === 'expired') return 'row-error';
  if (state === 'due') return 'row-warning';
  return undefined;
}

// Digits grouped the Indian way (1,20,000) or the Western way (120,000), or not at all, with
// at most two decimals.
const AMOUNT_TEXT = /^(?:\d+|\d{1,3}(?:,\d{3})+|\d{1,2}(?:,\d{2})*,\d{3})(?:\.\d{1,2})?$/;

/**
 * A typed amount above 0: "1,200" → 1200, "1,20,000.50" → 120000.5, " 500 " → 500. Anything
 * else ("12,00", "abc", "0", "-5") is null, so a caller never sends a misread amount.
 */
export function parseAmountText(text: string | null | undefined): number | null {
  const trimmed = (text ?? '').trim();
  if (!AMOUNT_TEXT.test(trimmed)) return null;
  const n = Number(trimmed.replace(/,/g, ''));
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The message under an amount box that parseAmountText refuses. */
export const AMOUNT_REFUSED = 'Enter an amount';

/**
 * A backup's size: above 1 MiB in megabytes with one decimal, otherwise whole kilobytes, at
 * least 1 (so exactly 1,048,576 bytes reads "1024 KB").
 */
export function backupSizeText(bytes: unknown): string {
  const n = Math.max(0, toNumber(bytes));
  if (n > 1_048_576) return `${(n / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(n / 1024))} KB`;
}

/** The same rule under the name the console's received backups use. */
export const formatBackupSize = backupSizeText;
