// The pure rules of taking a bill to payment, saving and printing: the payment rows the quick
// keys and "Split payment" make, the server's validation messages mapped onto the grid, and
// which document a print request prints.
import { round2, toNumber } from '../../core/money';
import type { PaymentRow } from '../../core/sales/totals';
import type { PrintDoc } from '../../print';
import type { BillDraftLine } from './bill';

export type QuickMode = 'cash' | 'upi' | 'card' | 'credit';

/**
 * Alt+1 to Alt+4 by the physical digit key: with Alt held, some keyboard layouts type another
 * character, so `event.key` cannot be trusted here.
 */
export const QUICK_KEY_CODES: Readonly<Record<string, QuickMode>> = {
  Digit1: 'cash',
  Digit2: 'upi',
  Digit3: 'card',
  Digit4: 'credit',
};

export const QUICK_BUTTONS: ReadonlyArray<{ mode: QuickMode; label: string; key: string }> = [
  { mode: 'cash', label: 'Full Cash', key: 'Alt+1' },
  { mode: 'upi', label: 'Full UPI', key: 'Alt+2' },
  { mode: 'card', label: 'Full Card', key: 'Alt+3' },
  { mode: 'credit', label: 'Full Credit', key: 'Alt+4' },
];

export interface TypedPaymentRow extends PaymentRow {
  mode: string;
  amount: string;
  reference: string;
}

function amountText(value: number): string {
  return round2(value).toFixed(2);
}

/** One row of one mode carrying the whole grand total. */
export function fullRows(mode: string, grandTotal: number): TypedPaymentRow[] {
  return [{ mode, amount: amountText(grandTotal), reference: '' }];
}

/** "Split payment": card when some row is UPI, else UPI, with what is still unpaid. */
export function splitRow(rows: readonly TypedPaymentRow[], grandTotal: number): TypedPaymentRow {
  const sum = rows.reduce((s, r) => s + toNumber(r.amount), 0);
  const mode = rows.some((r) => r.mode === 'upi') ? 'card' : 'upi';
  return { mode, amount: amountText(Math.max(0, round2(grandTotal - sum))), reference: '' };
}

export function referencePlaceholder(mode: string): string {
  if (mode === 'upi') return 'UTR / Txn id';
  if (mode === 'cheque') return 'Cheque no.';
  return 'Reference';
}

export function takesReference(mode: string): boolean {
  return mode !== 'cash' && mode !== 'credit';
}

export const FIX_HEADING = 'Please fix the following:';

const LINE_FIELD = /^items\.(\d+)\.(.+)$/;

/**
 * The server's validation messages on the bill: a field `items.{i}.…` of an existing line
 * gives that line its first message and the list "Line {i + 1} ({name}): {message}"; any
 * other field adds its first message to the list.
 */
export function serverLineMessages(
  errors: Readonly<Record<string, readonly string[]>>,
  lines: readonly Pick<BillDraftLine, 'key' | 'name'>[],
): { byKey: Map<string, string>; list: string[] } {
  const byKey = new Map<string, string>();
  const list: string[] = [];
  for (const [field, messages] of Object.entries(errors)) {
    const message = messages[0];
    if (message === undefined) continue;
    const match = LINE_FIELD.exec(field);
    const index = match ? Number(match[1]) : -1;
    const line = index >= 0 ? lines[index] : undefined;
    if (line) {
      if (!byKey.has(line.key)) byKey.set(line.key, message);
      list.push(`Line ${index + 1} (${line.name}): ${message}`);
    } else {
      list.push(message);
    }
  }
  return { byKey, list };
}

/** What the screen knows when a print is asked for. */
export interface PrintState {
  /** The bill on screen has lines. */
  hasLines: boolean;
  /** The save result of the bill on screen, if it is saved. */
  saved:
    | { kind: 'online'; saleId: number; printCount: number; doc: PrintDoc }
    | { kind: 'offline'; doc: PrintDoc }
    | null;
  /** Sales printed as original in this tab. */
  printedOriginal: ReadonlySet<number>;
  /** The document of the last save in this tab. */
  lastDoc: PrintDoc | null;
}

export type PrintDecision =
  | { kind: 'ask'; doc: PrintDoc }
  | { kind: 'original'; doc: PrintDoc; saleId: number }
  | { kind: 'offline'; doc: PrintDoc }
  | { kind: 'estimate' }
  | { kind: 'last'; doc: PrintDoc }
  | { kind: 'nothing' };

/** Which document a print request prints, and whether it asks first. */
export function printDecision(state: PrintState): PrintDecision {
  const saved = state.saved;
  if (saved?.kind === 'online') {
    if (saved.printCount > 0 || state.printedOriginal.has(saved.saleId)) return { kind: 'ask', doc: saved.doc };
    return { kind: 'original', doc: saved.doc, saleId: saved.saleId };
  }
  if (saved?.kind === 'offline') return { kind: 'offline', doc: saved.doc };
  if (state.hasLines) return { kind: 'estimate' };
  if (state.lastDoc) return { kind: 'last', doc: state.lastDoc };
  return { kind: 'nothing' };
}

export const NOTHING_TO_PRINT = 'Nothing to print yet.';
export const PRINTED_AGAIN_TITLE = 'Bill already printed — print again as';
export const DUPLICATE_ANSWER = 'Already saved earlier (duplicate submit ignored)';
export const OFFLINE_SAVED = 'Saved offline - will sync automatically';
export const RX_MISSING_TITLE = 'Prescription missing';
export const RX_MISSING_TEXT =
  'This bill has Schedule H1 / X or prescription-only items and no prescription is attached. Continue anyway?';

export function offlineStoreFailed(message: string): string {
  return `Offline and could not store the bill locally: ${message}`;
}

export function orderNotClosed(message: string): string {
  return `Bill saved, but the order could not be closed: ${message}`;
}

