// Voucher entry's rules: the balance of the journal grid over exactly the lines that will be
// sent, the balancing line, the tab parameters, the form's start state and the request body.
import { ENTRY_VOUCHER_TYPES, type EntryVoucherType, type VoucherInput, type VoucherMode } from '../../core/records';
import { humanize, round2, toNumber } from '../../kit';

export const VOUCHER_HINTS: Readonly<Record<EntryVoucherType, string>> = {
  receipt: 'Money received from a customer (or refund from a supplier).',
  payment: 'Money paid to a supplier (or refund to a customer).',
  expense: 'Shop expense paid in cash / bank (rent, salary, electricity…).',
  journal: 'Adjustment between any accounts. Debits must equal credits.',
  contra: 'Transfer between cash and bank accounts.',
};

export const MODE_LABELS: Readonly<Record<VoucherMode, string>> = {
  cash: 'Cash',
  bank: 'Bank',
  upi: 'UPI',
  card: 'Card',
  cheque: 'Cheque',
};

export type PartyType = 'customer' | 'supplier';

/** One line of the journal grid as typed. */
export interface EntryLine {
  key: string;
  account_id: number | null;
  account_name: string;
  debit: string;
  credit: string;
}

export function emptyLine(key: string): EntryLine {
  return { key, account_id: null, account_name: '', debit: '', credit: '' };
}

/** A typed amount: empty is 0; text that is no number is NaN (so it counts as invalid). */
function amountOf(text: string): number {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  const n = toNumber(trimmed);
  return n === 0 && !/^[+-]?0*(\.0*)?$/.test(trimmed) ? Number.NaN : n;
}

/** A cell that cannot be sent: a negative or unreadable amount. */
export function cellInvalid(text: string): boolean {
  const n = amountOf(text);
  return Number.isNaN(n) || n < 0;
}

function positive(text: string): number {
  const n = amountOf(text);
  return Number.isNaN(n) || n <= 0 ? 0 : n;
}

/** The line goes out with the voucher: it has an account and a debit or credit above 0. */
export function lineSent(line: EntryLine): boolean {
  return line.account_id !== null && (positive(line.debit) > 0 || positive(line.credit) > 0);
}

export interface VoucherBalance {
  /** Sums over the lines sent. */
  dr: number;
  cr: number;
  /** dr − cr rounded to paise. */
  diff: number;
  ok: boolean;
  /** Keys of lines with an amount above 0 but no account. */
  unaccounted: string[];
  /** Keys of lines with a negative or unreadable amount. */
  invalid: string[];
}

/**
 * Debits against credits of the lines that will be sent. It is ok when those balance to the
 * paisa with something on each side of at least two lines, and no line has an amount without
 * an account or a negative amount.
 */
export function voucherBalance(lines: readonly EntryLine[]): VoucherBalance {
  let dr = 0;
  let cr = 0;
  let sent = 0;
  const unaccounted: string[] = [];
  const invalid: string[] = [];
  for (const line of lines) {
    if (cellInvalid(line.debit) || cellInvalid(line.credit)) invalid.push(line.key);
    const debit = positive(line.debit);
    const credit = positive(line.credit);
    if (debit === 0 && credit === 0) continue;
    if (line.account_id === null) {
      unaccounted.push(line.key);
      continue;
    }
    sent++;
    dr += debit;
    cr += credit;
  }
  const diff = round2(dr - cr);
  const ok = dr > 0 && diff === 0 && sent >= 2 && unaccounted.length === 0 && invalid.length === 0;
  return { dr, cr, diff, ok, unaccounted, invalid };
}

/** The footer's "Difference" text and its colour. */
export function differenceText(balance: Pick<VoucherBalance, 'dr' | 'cr' | 'diff'>): { text: string; tone: 'green' | 'red' } {
  if (balance.diff === 0 && balance.dr > 0) return { text: 'Balanced', tone: 'green' };
  if (balance.diff === 0 && round2(balance.dr) === 0 && round2(balance.cr) === 0) return { text: '-', tone: 'green' };
  const side = balance.diff > 0 ? 'Dr' : 'Cr';
  return { text: `${Math.abs(balance.diff).toFixed(2)} ${side} excess`, tone: 'red' };
}

/** "Add line": an empty line pre-filled with what balances the voucher. */
export function balancingLine(lines: readonly EntryLine[], key: string): EntryLine {
  const { diff } = voucherBalance(lines);
  const line = emptyLine(key);
  if (diff > 0) line.credit = diff.toFixed(2);
  else if (diff < 0) line.debit = (-diff).toFixed(2);
  return line;
}

/** Removes a line while more than two remain; with two it empties the line instead. */
export function removeLine(lines: readonly EntryLine[], key: string, freshKey: string): EntryLine[] {
  if (lines.length > 2) return lines.filter((l) => l.key !== key);
  return lines.map((l) => (l.key === key ? emptyLine(freshKey) : l));
}

/** Typing one side clears the other side of the same line. */
export function typeAmount(line: EntryLine, side: 'debit' | 'credit', text: string): EntryLine {
  const other = side === 'debit' ? 'credit' : 'debit';
  return { ...line, [side]: text, ...(text.trim() !== '' ? { [other]: '' } : {}) };
}

export interface EntryForm {
  type: EntryVoucherType;
  date: string;
  party_type: PartyType;
  party_id: number | null;
  party_name: string;
  expense_account_id: number | null;
  expense_account_name: string;
  amount: string;
  mode: VoucherMode;
  reference: string;
  narration: string;
  lines: EntryLine[];
}

export function startForm(today: string, key: () => string): EntryForm {
  return {
    type: 'receipt',
    date: today,
    party_type: 'customer',
    party_id: null,
    party_name: '',
    expense_account_id: null,
    expense_account_name: '',
    amount: '',
    mode: 'cash',
    reference: '',
    narration: '',
    lines: [emptyLine(key()), emptyLine(key())],
  };
}

function positiveId(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

function isEntryType(value: unknown): value is EntryVoucherType {
  return typeof value === 'string' && (ENTRY_VOUCHER_TYPES as readonly string[]).includes(value);
}

/**
 * What a tab's parameters change in the form: `type` when it is an entry type; a party type
 * without a type chooses receipt (customer) or payment (supplier); `partyId` with `partyName`
 * chooses the party; a party type without `partyId` sets only the party type. Anything else
 * (`mode`, `credit_note`…) is ignored.
 */
export function applyEntryParams(form: EntryForm, params: Readonly<Record<string, unknown>>): EntryForm {
  const next = { ...form };
  const partyType = params.partyType === 'customer' || params.partyType === 'supplier' ? params.partyType : null;
  if (isEntryType(params.type)) next.type = params.type;
  else if (partyType) next.type = partyType === 'customer' ? 'receipt' : 'payment';
  if (partyType) {
    const id = positiveId(params.partyId);
    if (partyType !== form.party_type || id !== null) {
      next.party_type = partyType;
      next.party_id = id;
      next.party_name = id === null ? '' : typeof params.partyName === 'string' && params.partyName.trim() ? params.partyName : `#${id}`;
    }
  }
  return next;
}

/** The voucher-entry parameters the voucher list passes for its type filter. */
export function entryParamsForFilter(filter: string): Record<string, string> {
  return isEntryType(filter) ? { type: filter } : {};
}

/** "{Type} voucher", the tab's title. */
export function entryTitle(type: EntryVoucherType): string {
  return `${humanize(type)} voucher`;
}

const textOrNull = (text: string) => (text.trim() === '' ? null : text);

/** Whether the form can be saved (rights and a running save are the screen's). */
export function formSavable(form: EntryForm): boolean {
  if (!form.date) return false;
  if (form.type === 'receipt' || form.type === 'payment') return form.party_id !== null && positive(form.amount) > 0 && !cellInvalid(form.amount);
  if (form.type === 'expense') return form.expense_account_id !== null && positive(form.amount) > 0 && !cellInvalid(form.amount);
  return voucherBalance(form.lines).ok;
}

/** The request body by type; journal and contra send only the lines that count. */
export function voucherBody(form: EntryForm): VoucherInput {
  const amount = positive(form.amount);
  switch (form.type) {
    case 'receipt':
    case 'payment':
      return {
        type: form.type,
        date: form.date,
        party_type: form.party_type,
        party_id: form.party_id as number,
        amount,
        mode: form.mode,
        reference: textOrNull(form.reference),
        narration: textOrNull(form.narration),
      };
    case 'expense':
      return {
        type: 'expense',
        date: form.date,
        expense_account_id: form.expense_account_id as number,
        amount,
        mode: form.mode,
        narration: textOrNull(form.narration),
      };
    default:
      return {
        type: form.type,
        date: form.date,
        narration: textOrNull(form.narration),
        lines: form.lines.filter(lineSent).map((l) => ({ account_id: l.account_id as number, debit: positive(l.debit), credit: positive(l.credit) })),
      };
  }
}

/** The tab holds unsaved input. */
export function formDirty(form: EntryForm): boolean {
  if (form.amount.trim() !== '' || form.narration.trim() !== '' || form.reference.trim() !== '') return true;
  if (form.type !== 'journal' && form.type !== 'contra') return false;
  return form.lines.some((l) => positive(l.debit) > 0 || positive(l.credit) > 0);
}

/** Field messages of a refused save: form fields by name, grid lines by index, and the `lines` alert. */
export function splitVoucherErrors(errors: Readonly<Record<string, string[]>>, lines: readonly EntryLine[]) {
  const fields: Record<string, string> = {};
  const lineErrors: Record<string, string> = {};
  const general: string[] = [];
  const sent = lines.filter(lineSent);
  for (const [name, messages] of Object.entries(errors)) {
    const first = messages?.[0];
    if (!first) continue;
    const m = /^lines\.(\d+)\./.exec(name);
    if (m) {
      const line = sent[Number(m[1])];
      if (line) lineErrors[line.key] = first;
      else general.push(first);
    } else if (name === 'lines') general.push(first);
    else fields[name] = first;
  }
  return { fields, lineErrors, general };
}
