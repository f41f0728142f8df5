// Held bills as the billing screen reads them: the label a bill is held under, its counter
// button, and the bill a held payload restores to.
import { formatNumber } from '../../kit';
import { newLineKey, WALK_IN, type BillDraft, type BillDraftLine } from './bill';

/** A held bill of `GET /held-bills`. */
export interface HeldBill {
  id: number;
  label?: string | null;
  payload?: unknown;
  amount?: number | string | null;
  created_at?: string | null;
  user?: { name?: string | null } | null;
}

export const HELD_BILLS_PATH = '/held-bills';
export const NOTHING_TO_HOLD = 'Nothing to hold - add items first.';
export const HOLD_FAILED = 'Could not hold the bill';
export const HELD_UNREADABLE = 'This held bill could not be read.';
export const REPLACE_WITH_HELD = 'Replace the current bill with the held bill?';
export const HELD_RESTORED = 'Held bill restored.';
export const NOT_REMOVED = 'Restored, but could not remove it from the held list: ';
/** Counter buttons shown before "+{n} more". */
export const COUNTER_LIMIT = 10;

/** "{customer} {hh:mm am}": the customer ("Walk in" when empty) and the time of holding. */
export function holdLabel(customerName: string, at: Date, timeZone?: string): string {
  const time = new Intl.DateTimeFormat('en-IN', { hour: '2-digit', minute: '2-digit', hour12: true, timeZone }).format(at);
  return `${customerName.trim() || WALK_IN} ${time}`;
}

export function heldMessage(lines: number, resumeKey: string): string {
  return `Bill held (${lines} items). Retrieve with ${resumeKey}.`;
}

// Blanks (a narrow no-break space too, as some ICU versions write before "pm") then a time.
const TIME_TO_END = /(?:^|[\s\u00a0\u202f]+)\d{1,2}:\d{2}[\s\S]*$/u;

/** The label without its time: everything from the first time to the end goes; "Bill" when nothing is left. */
export function counterLabel(label: string | null | undefined): string {
  const rest = (label ?? '').replace(TIME_TO_END, '').trim();
  return rest || 'Bill';
}

export interface CounterButton {
  bill: HeldBill;
  text: string;
  title: string;
}

/** The first ten held bills as counter buttons, and how many more there are. */
export function counterButtons(list: readonly HeldBill[]): { buttons: CounterButton[]; more: number } {
  const buttons = list.slice(0, COUNTER_LIMIT).map((bill, i) => ({
    bill,
    text: `${i + 1} · ${counterLabel(bill.label)} · ₹ ${formatNumber(Number(bill.amount) || 0)}`,
    title: bill.label ?? '',
  }));
  return { buttons, more: Math.max(0, list.length - COUNTER_LIMIT) };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export interface RestoreContext {
  today: string;
  flagshipEnabled: boolean;
}

/**
 * The bill a held payload restores to, or null when the payload cannot be read (not an
 * object, or `lines` not a list). The initial bill overlaid with the payload: lines keep their
 * keys (new ones where missing), the prescription keeps its id and name without its address,
 * the bill is unsaved and keeps its `client_uuid` (a save that did reach the server answers
 * as a duplicate). An invoice dated before today is dated today while flagship bills are off,
 * so a bill held yesterday is not booked into a day already closed; quotations, proformas and
 * bills of a shop with flagship bills on keep their date.
 */
export function restoreHeldBill(payload: unknown, initial: BillDraft, context: RestoreContext): BillDraft | null {
  if (!isRecord(payload) || !Array.isArray(payload.lines)) return null;
  const lines = (payload.lines as unknown[]).filter(isRecord).map((line) => {
    const key = typeof line.key === 'string' && line.key !== '' ? line.key : newLineKey();
    return { ...line, key } as unknown as BillDraftLine;
  });
  const rx = payload.prescription;
  const prescription = isRecord(rx)
    ? { id: Number(rx.id), name: String(rx.name ?? ''), isImage: rx.isImage === true, url: null }
    : null;
  const bill = { ...initial, ...(payload as Partial<BillDraft>), lines, prescription, saved: false, order_id: null };
  if (typeof bill.bill_date !== 'string' || bill.bill_date === '') bill.bill_date = initial.bill_date;
  if (bill.document_type === 'invoice' && !context.flagshipEnabled && bill.bill_date < context.today) bill.bill_date = context.today;
  return bill;
}
