// The day close's rules: the tally of a difference, reading counts, the counted total and
// the closing request, and the texts of its confirmations.
import { DENOMINATIONS } from '../../core/records';
import { formatDate, formatMoney, round2, toNumber } from '../../kit';

export type Tally = 'ok' | 'short' | 'excess';
export type CountMode = 'notes' | 'direct';

export interface Entry {
  count: number | string;
  amount: number | string;
}
export type Entries = Record<string, Entry> | never[];

export interface DaySummary {
  sales: {
    bills: number;
    net: number | string;
    taxable: number | string;
    tax: number | string;
    discount: number | string;
    credit: number | string;
    cancelled: number;
    flagship_bills: number;
    by_mode: Entries;
  };
  returns: Entries;
  vouchers: Entries;
  purchases: { bills: number; net: number | string; paid: number | string };
  cash: { opening: number | string; in: number | string; out: number | string; expected: number | string };
}

export interface DayClosing {
  id: number;
  business_date: string;
  status: 'closed' | 'reopened';
  opening_cash: number | string;
  cash_in: number | string;
  cash_out: number | string;
  expected_cash: number | string;
  counted_cash: number | string;
  difference: number | string;
  denominations: Record<string, number> | never[];
  notes: string | null;
  closer: { name?: string | null } | null;
  closed_at: string;
  reopen_reason: string | null;
  reopened_at: string | null;
}

export interface DayCloseView {
  date: string;
  summary: DaySummary | null;
  closing: DayClosing | null;
  denominations?: number[] | null;
  last_closed_date: string | null;
}

export const TALLY_WORDS: Record<Tally, string> = { ok: 'Cash tallies', short: 'Cash short', excess: 'Cash excess' };
export const TALLY_MARKS: Record<Tally, string> = { ok: '(tallied)', short: '(short)', excess: '(excess)' };

/** ok below half a paisa either way, else short below 0, else excess. */
export function tallyState(difference: unknown): Tally {
  const d = toNumber(difference);
  if (Math.abs(d) < 0.005) return 'ok';
  return d < 0 ? 'short' : 'excess';
}

/** The printed report's word: by the sign alone. */
export function reportWord(difference: unknown): 'short' | 'excess' | 'tallied' {
  const d = toNumber(difference);
  return d < 0 ? 'short' : d > 0 ? 'excess' : 'tallied';
}

/** A typed count kept as its whole part, never below 0; an emptied box stays empty. */
export function parseCount(text: string): string {
  if (text.trim() === '') return '';
  const n = Math.trunc(toNumber(text));
  return String(n > 0 ? n : 0);
}

/** The values to count: absent or null → the defaults, a list (even empty) as sent. */
export function viewDenominations(view: Pick<DayCloseView, 'denominations'> | null | undefined): number[] {
  const list = view?.denominations;
  if (list === undefined || list === null || !Array.isArray(list)) return [...DENOMINATIONS];
  return list.map(toNumber).filter((v) => v > 0);
}

export type DayCounts = Readonly<Record<string, string>>;

export function countedByNotes(values: readonly number[], counts: DayCounts): number {
  let sum = 0;
  for (const v of values) sum += v * toNumber(counts[String(v)] ?? '');
  return round2(sum);
}

export interface CountState {
  mode: CountMode;
  values: readonly number[];
  counts: DayCounts;
  total: string;
}

export function countedOf(s: CountState): number {
  return s.mode === 'notes' ? countedByNotes(s.values, s.counts) : toNumber(s.total);
}

export function anythingCounted(s: CountState): boolean {
  return s.mode === 'notes' ? s.values.some((v) => toNumber(s.counts[String(v)] ?? '') > 0) : s.total.trim() !== '';
}

export function differenceOf(counted: number, expected: unknown): number {
  return round2(counted - toNumber(expected));
}

export interface CloseBody {
  date: string;
  notes: string | null;
  denominations?: Record<string, number>;
  counted_cash?: number;
}

/** The closing request: counts above 0 in `notes` mode (else counted cash 0), the total in `direct` mode. */
export function closeBody(date: string, notes: string, s: CountState): CloseBody {
  const body: CloseBody = { date, notes: notes.trim() || null };
  if (s.mode === 'direct') {
    body.counted_cash = toNumber(s.total);
    return body;
  }
  const denominations: Record<string, number> = {};
  for (const v of s.values) {
    const n = Math.trunc(toNumber(s.counts[String(v)] ?? ''));
    if (n > 0) denominations[String(v)] = n;
  }
  if (Object.keys(denominations).length > 0) body.denominations = denominations;
  else body.counted_cash = 0;
  return body;
}

/** An object member that may arrive as an empty list: its entries. */
export function entriesOf(value: unknown): Array<[string, Entry]> {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return [];
  return Object.entries(value as Record<string, Entry>);
}

/** Counted notes above 0, largest value first. */
export function countedNotes(denominations: unknown): Array<{ value: number; count: number; amount: number }> {
  if (!denominations || typeof denominations !== 'object' || Array.isArray(denominations)) return [];
  return Object.entries(denominations as Record<string, unknown>)
    .map(([value, count]) => ({ value: toNumber(value), count: toNumber(count) }))
    .filter((n) => n.count > 0 && n.value > 0)
    .sort((a, b) => b.value - a.value)
    .map((n) => ({ ...n, amount: round2(n.value * n.count) }));
}

export const NOTHING_COUNTED = 'No cash has been counted. Close the day with counted cash ₹ 0.00?';

export function closeMessage(date: string, counted: number, expected: unknown, difference: number): string {
  return `Close ${formatDate(date)} with counted cash ${formatMoney(counted)} (expected ${formatMoney(expected)}, difference ${formatMoney(difference)})?`;
}

export function closeSmallPrint(date: string, difference: number): string {
  let text = `After closing, no bill or voucher can be dated on or before ${formatDate(date)} until an admin reopens it.`;
  if (Math.abs(difference) >= 0.01)
    text +=
      difference < 0
        ? ' The difference is posted to accounts as cash shortage (expense).'
        : ' The difference is posted to accounts as cash excess (other income).';
  return text;
}

export function reopenedWarning(closing: Pick<DayClosing, 'reopened_at' | 'reopen_reason'>, when: string): string {
  return `Reopened ${when}${closing.reopen_reason ? ` - ${closing.reopen_reason}` : ''}. Count again and close.`;
}
