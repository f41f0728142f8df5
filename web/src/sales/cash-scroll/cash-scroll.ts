// The cash scroll's rules: the quick filters of a shift's bills and their counts, the
// footer, the note-by-note count against the expected cash and the closing request.
import { DENOMINATIONS } from '../../core/records';
import { round2, toNumber } from '../../kit';

export interface Shift {
  id: number;
  shift_no: number;
  business_date: string;
  counter_name: string | null;
  status: string;
  opened_at: string;
  closed_at: string | null;
  opening_cash: number | string;
  counted_cash: number | string | null;
  difference: number | string | null;
}

export interface ShiftsAnswer {
  current: Shift | null;
  recent: Shift[];
  denominations: number[];
}

export interface ShiftBill {
  id: number;
  bill_no: string;
  amount: number | string;
  mode: string;
  modes: string[];
  digital_mode: string | null;
  user_name: string | null;
  time: string | null;
  patient_name: string | null;
  doctor_name: string | null;
  cd_percent: number | string;
  home_delivery: boolean;
  delivery_man: string | null;
  margin: number | string | null;
  status: string;
  returned: number | string;
}

const DIGITAL_MODES = ['upi', 'card', 'wallet', 'bank', 'cheque'];

export const SHIFT_BILL_FILTERS = [
  { key: 'all', label: 'ALL BILLS', passes: () => true },
  { key: 'cash', label: '1 Cash', passes: (b: ShiftBill) => modesOf(b).includes('cash') },
  { key: 'credit', label: '2 Credit', passes: (b: ShiftBill) => modesOf(b).includes('credit') },
  {
    key: 'digital',
    label: '3 Digital / UPI / Card',
    passes: (b: ShiftBill) => modesOf(b).some((m) => DIGITAL_MODES.includes(m)) || !!b.digital_mode,
  },
  { key: 'home', label: '4 Home delivery', passes: (b: ShiftBill) => b.home_delivery === true },
  { key: 'returns', label: '5 Returns', passes: (b: ShiftBill) => toNumber(b.returned) > 0 },
  { key: 'disc', label: '6 Discount bills', passes: (b: ShiftBill) => toNumber(b.cd_percent) > 0 },
  { key: 'cancelled', label: '7 Cancelled', passes: (b: ShiftBill) => b.status === 'cancelled' },
] as const;

export type ShiftBillFilter = (typeof SHIFT_BILL_FILTERS)[number]['key'];

function modesOf(bill: ShiftBill): string[] {
  return Array.isArray(bill.modes) ? bill.modes : [];
}

/** The bills that pass the filter, in the order received. */
export function filterBills(bills: readonly ShiftBill[], key: ShiftBillFilter): ShiftBill[] {
  const filter = SHIFT_BILL_FILTERS.find((f) => f.key === key) ?? SHIFT_BILL_FILTERS[0];
  return bills.filter((b) => filter.passes(b));
}

/** How many bills pass each filter. */
export function filterCounts(bills: readonly ShiftBill[]): Record<ShiftBillFilter, number> {
  const out = {} as Record<ShiftBillFilter, number>;
  for (const f of SHIFT_BILL_FILTERS) out[f.key] = bills.filter((b) => f.passes(b)).length;
  return out;
}

/** The footer: every row counted, the amount without cancelled bills. */
export function footerOf(rows: readonly ShiftBill[]): { count: number; amount: number } {
  let amount = 0;
  for (const r of rows) if (r.status !== 'cancelled') amount += toNumber(r.amount);
  return { count: rows.length, amount: round2(amount) };
}

/** A typed count as a whole number not below 0 ("2.7" → 2, "-3" → 0, unreadable → 0). */
export function wholeCount(text: unknown): number {
  const n = Math.trunc(toNumber(text));
  return n > 0 ? n : 0;
}

/** The values to count: the Shop Server's list when it has one, else the defaults. */
export function shiftDenominations(list: unknown): number[] {
  const values = Array.isArray(list) ? list.map(toNumber).filter((v) => v > 0) : [];
  return values.length > 0 ? values : [...DENOMINATIONS];
}

export type Counts = Readonly<Record<string, string>>;

/** The counted total of the typed counts. */
export function countedTotal(values: readonly number[], counts: Counts): number {
  let sum = 0;
  for (const v of values) sum += v * wholeCount(counts[String(v)]);
  return round2(sum);
}

/** Counted minus expected, and whether it shows in red (more than 0.50 either way). */
export function shiftDifference(counted: number, expected: unknown): { value: number; red: boolean } {
  const value = round2(counted - toNumber(expected));
  return { value, red: Math.abs(value) > 0.5 };
}

/** The closing request: every count that was typed (an emptied box sends 0), and the notes. */
export function shiftCloseBody(counts: Counts, notes: string): { denominations: Record<string, number>; notes: string | null } {
  const denominations: Record<string, number> = {};
  for (const [value, text] of Object.entries(counts)) denominations[value] = wholeCount(text);
  return { denominations, notes: notes.trim() ? notes : null };
}

/** The entries of the shift select: the open shift first, then each other recent shift. */
export function shiftOptions(answer: ShiftsAnswer | null | undefined): Array<{ value: string; label: string }> {
  const out: Array<{ value: string; label: string }> = [];
  const current = answer?.current ?? null;
  if (current) out.push({ value: '', label: `Current - #${current.shift_no} (open)` });
  for (const s of answer?.recent ?? [])
    if (!current || s.id !== current.id)
      out.push({ value: String(s.id), label: `#${s.shift_no} ${s.business_date} ${s.counter_name ?? ''} (${s.status})` });
  return out;
}

/** The shift on view: the chosen one found in `recent`, else the open shift, else none. */
export function shiftOnView(answer: ShiftsAnswer | null | undefined, chosen: number | null): Shift | null {
  if (!answer) return null;
  if (chosen !== null) return answer.recent.find((s) => s.id === chosen) ?? (answer.current?.id === chosen ? answer.current : null);
  return answer.current ?? null;
}

/** The id of the entry whose name equals `name`, else null. */
export function idByName(list: ReadonlyArray<{ id: number; name: string }>, name: string | null | undefined): number | null {
  if (!name) return null;
  return list.find((e) => e.name === name)?.id ?? null;
}
