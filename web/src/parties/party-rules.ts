// Pure rules of the party screens: ages, the balance column a list offers, the query
// period, totals and the bills a payment settled.
import { formatNumber } from '../kit';

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})/;

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** Today's local calendar date as yyyy-mm-dd. */
export function localToday(now: Date = new Date()): string {
  return `${String(now.getFullYear()).padStart(4, '0')}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

/**
 * A patient's age in whole years on today's local date: the difference of the years, less
 * one before this year's birthday (someone born on 29 February has it on 1 March in other
 * years). Empty or unreadable dates, and dates after today, give null.
 */
export function ageFromDob(dob: unknown, now: Date = new Date()): number | null {
  if (typeof dob !== 'string') return null;
  const m = ISO_DAY.exec(dob);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const thisYear = now.getFullYear();
  const today = [now.getMonth() + 1, now.getDate()];
  let age = thisYear - year;
  const beforeBirthday = today[0] < month || (today[0] === month && today[1] < day);
  if (beforeBirthday) age -= 1;
  return age >= 0 ? age : null;
}

/** "F" for female, "M" for male: the first letter of the gender in upper case. */
export function genderLetter(gender: unknown): string {
  return typeof gender === 'string' && gender !== '' ? gender[0].toUpperCase() : '';
}

/** dd/mm/yyyy of an ISO date, for the CSV; empty otherwise. */
export function dobCsv(dob: unknown): string {
  if (typeof dob !== 'string') return '';
  const m = ISO_DAY.exec(dob);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : '';
}

/** The balance column a party list offers, from the keys of its first row. */
export function balanceColumnKey(first: unknown): 'balance' | 'outstanding' | null {
  if (!first || typeof first !== 'object') return null;
  if ('balance' in first) return 'balance';
  if ('outstanding' in first) return 'outstanding';
  return null;
}

/**
 * A party query's default period: 1 April of the financial year of today's local date
 * (this year's from April, last year's in January to March) to today.
 */
export function queryDefaultPeriod(now: Date = new Date()): { from: string; to: string } {
  const to = localToday(now);
  const year = now.getFullYear() - (now.getMonth() < 3 ? 1 : 0);
  return { from: `${year}-04-01`, to };
}

/** A total as shown on a query card: numbers with a fraction in two decimals, the rest as text. */
export function totalText(value: unknown): string {
  if (typeof value === 'number' && !Number.isInteger(value)) return formatNumber(value);
  if (value === null || value === undefined) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** A total's name as shown: underscores as blanks. */
export function totalLabel(key: string): string {
  return key.replace(/_/g, ' ');
}

/** The rows of a party query answer: the first of `bills`, `rows`, `items` present. */
export function queryRows(data: Record<string, unknown> | null | undefined): Record<string, unknown>[] {
  if (!data) return [];
  for (const key of ['bills', 'rows', 'items']) {
    const value = data[key];
    if (Array.isArray(value)) return value as Record<string, unknown>[];
  }
  return [];
}

/** The bill numbers a payment settled, joined by ", ". */
export function billsAdjusted(bills: unknown): string {
  if (!Array.isArray(bills)) return '';
  return bills
    .map((b) => (b && typeof b === 'object' ? (b as { bill_no?: unknown }).bill_no : undefined))
    .filter((no) => no !== undefined && no !== null && no !== '')
    .map(String)
    .join(', ');
}

/** The party's name of a trace row, empty without one. */
export function partyName(party: unknown): string {
  return party && typeof party === 'object' && typeof (party as { name?: unknown }).name === 'string'
    ? (party as { name: string }).name
    : '';
}
