// The ledger's rules: which party a tab parameter set chooses, the default period, the
// sums of a statement, its pages, and the statement as a CSV file.
import type { CsvCell } from '../../kit';
import { drCrSide, firstOfMonth, round2, toNumber } from '../../kit';
import type { LedgerLine, LedgerStatement } from '../../core/records';

export const LEDGER_KINDS = ['customer', 'supplier', 'account'] as const;
export type LedgerKind = (typeof LEDGER_KINDS)[number];

export const KIND_LABELS: Readonly<Record<LedgerKind, string>> = {
  customer: 'Customer',
  supplier: 'Supplier',
  account: 'Account',
};

export interface LedgerParty {
  id: number;
  name: string;
}

export type LedgerChoice = Readonly<Record<LedgerKind, LedgerParty | null>>;

export const NO_CHOICE: LedgerChoice = { customer: null, supplier: null, account: null };

function positiveId(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

function nameOr(value: unknown, id: number): string {
  return typeof value === 'string' && value.trim() !== '' ? value : `#${id}`;
}

/**
 * The ledger a tab's parameters open: a party (`partyType` with `partyId`, `partyName`) or an
 * account (`accountId`, `accountName`); null when they choose nothing (a `partyType` without
 * `partyId` changes nothing).
 */
export function ledgerFromParams(params: Readonly<Record<string, unknown>>): { kind: LedgerKind; party: LedgerParty } | null {
  const partyType = params.partyType;
  if (partyType === 'customer' || partyType === 'supplier') {
    const id = positiveId(params.partyId);
    if (id !== null) return { kind: partyType, party: { id, name: nameOr(params.partyName, id) } };
  }
  const accountId = positiveId(params.accountId);
  if (accountId !== null) return { kind: 'account', party: { id: accountId, name: nameOr(params.accountName, accountId) } };
  return null;
}

/** From the start of the financial year, unless it starts after today: then from the 1st of this month. */
export function defaultLedgerPeriod(yearStart: string | null | undefined, today: string): { from: string; to: string } {
  const start = typeof yearStart === 'string' ? yearStart.slice(0, 10) : '';
  const from = /^\d{4}-\d{2}-\d{2}$/.test(start) && start <= today ? start : firstOfMonth(today);
  return { from, to: today };
}

/** The statement path of a party or account. */
export function statementPath(kind: LedgerKind, id: number): string {
  return kind === 'account' ? `/accounts/${id}/ledger` : `/party-ledger/${kind}/${id}`;
}

/** The sums of the debit and credit columns, rounded to paise. */
export function ledgerTotals(lines: readonly LedgerLine[]): { debit: number; credit: number } {
  let debit = 0;
  let credit = 0;
  for (const line of lines) {
    debit += toNumber(line.debit);
    credit += toNumber(line.credit);
  }
  return { debit: round2(debit), credit: round2(credit) };
}

/** Lines of a statement page as the screen asks for them. */
export const LEDGER_PAGE = 50;

/** A statement read by page: the period's sums and the balance carried to the page's first line beside its lines. */
export interface LedgerPageStatement extends LedgerStatement {
  debit?: unknown;
  credit?: unknown;
  carried?: unknown;
}

/** The answer of a statement page: `data` with the paging members of every paged list. */
export interface LedgerPageAnswer {
  data?: LedgerPageStatement;
  total?: unknown;
  per_page?: unknown;
}

function linesOf(statement: LedgerStatement | null | undefined): LedgerLine[] {
  return statement && Array.isArray(statement.lines) ? statement.lines : [];
}

/**
 * How many lines the period has and how many each page holds: the paging members when the
 * answer has them, else (a whole statement) its lines on one page.
 */
export function ledgerPaging(answer: LedgerPageAnswer | null | undefined): { total: number; perPage: number } {
  const lines = linesOf(answer?.data).length;
  const total = Number(answer?.total);
  const perPage = Number(answer?.per_page);
  if (!Number.isInteger(total) || total < 0 || !Number.isInteger(perPage) || perPage < 1) return { total: lines, perPage: Math.max(lines, 1) };
  return { total, perPage };
}

/** The pages (from 1) that hold lines `start` to `end` (exclusive). */
export function pagesOf(start: number, end: number, perPage: number): number[] {
  const pages: number[] = [];
  if (end <= start || perPage < 1) return pages;
  for (let page = Math.floor(start / perPage) + 1; page <= Math.floor((end - 1) / perPage) + 1; page++) pages.push(page);
  return pages;
}

/** The debit and credit sums of the period: the server's when it sends them, else the lines'. */
export function statementTotals(statement: LedgerPageStatement): { debit: number; credit: number } {
  const sums = ledgerTotals(linesOf(statement));
  const sent = (value: unknown, fallback: number) =>
    value === undefined || value === null || value === '' || !Number.isFinite(Number(value)) ? fallback : round2(Number(value));
  return { debit: sent(statement.debit, sums.debit), credit: sent(statement.credit, sums.credit) };
}

/** A line's source screen: the bill or purchase it was posted from, else null. */
export function sourceOf(line: { reference_type?: string | null; reference_id?: unknown }): { module: string; params: Record<string, number> } | null {
  const id = positiveId(line.reference_id);
  const type = line.reference_type ?? '';
  if (id === null) return null;
  if (type.endsWith('Sale')) return { module: 'sales-history', params: { saleId: id } };
  if (type.endsWith('Purchase')) return { module: 'purchase-history', params: { purchaseId: id } };
  return null;
}

/** "ledger_{name}_{from}_{to}.csv"; each run of characters other than letters, digits, marks and "_" becomes one "_". */
export function ledgerFileName(name: string, from: string, to: string): string {
  return `ledger_${name.replace(/[^\p{L}\p{M}\p{N}_]+/gu, '_')}_${from}_${to}.csv`;
}

const two = (value: unknown) => round2(toNumber(value)).toFixed(2);

/** Magnitude and side for the CSV: a balance that rounds to zero is "0.00", "Dr". */
function csvBalance(value: unknown): [string, string] {
  const { amount, side } = drCrSide(value);
  return [round2(amount).toFixed(2), side === 'Cr' ? 'Cr' : 'Dr'];
}

export const LEDGER_CSV_HEADER = ['Date', 'Voucher', 'Type', 'Narration', 'Debit', 'Credit', 'Balance', 'Dr/Cr'] as const;

/** The statement as CSV: opening row, one row per line, totals, closing row. */
export function ledgerCsv(
  statement: LedgerStatement,
  name: string,
  from: string,
  to: string,
): { fileName: string; header: readonly CsvCell[]; rows: CsvCell[][] } {
  const lines = Array.isArray(statement.lines) ? statement.lines : [];
  const totals = ledgerTotals(lines);
  const rows: CsvCell[][] = [[from, '', '', 'Opening balance', '', '', ...csvBalance(statement.opening)]];
  for (const line of lines) {
    rows.push([
      String(line.date ?? '').slice(0, 10),
      line.voucher_no ?? '',
      line.voucher_type ?? '',
      line.narration ?? '',
      two(line.debit),
      two(line.credit),
      ...csvBalance(line.balance),
    ]);
  }
  rows.push(['', '', '', 'Total', totals.debit.toFixed(2), totals.credit.toFixed(2), '', '']);
  rows.push([to, '', '', 'Closing balance', '', '', ...csvBalance(statement.closing)]);
  return { fileName: ledgerFileName(name, from, to), header: LEDGER_CSV_HEADER, rows };
}
