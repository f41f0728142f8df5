// The return against a bill: what each line can still give back, what the typed quantities
// are worth, and what is sent. Pure, so the dialog only shows what these answer.
import { errorMessage, validationErrors } from '../../core/http';
import { round2, toNumber } from '../../core/money';
import type { Id, Sale, SaleLine } from '../../core/records';

/** Typed quantities above what is left by less than this are decimal noise, not an error. */
const SLACK = 0.0001;

export const RETURN_TOO_MUCH = 'A return quantity exceeds what can be returned.';
export const RETURN_NOTHING = 'Enter a quantity for at least one line.';

export interface ReturnRow {
  line: SaleLine;
  returnable: number;
  typed: number;
  /** The line's amount after discount, GST included, per unit sold. */
  unitValue: number;
  value: number;
  invalid: boolean;
}

export interface ReturnRows {
  rows: ReturnRow[];
  estimate: number;
  /** The request's lines: only those with a quantity above 0. */
  items: Array<{ sale_item_id: Id; quantity: number }>;
  /** What saving shows instead of sending, or null when the request may go. */
  error: string | null;
}

export function returnableQty(line: Pick<SaleLine, 'quantity' | 'returned_qty'>): number {
  return round2(toNumber(line.quantity) - toNumber(line.returned_qty));
}

export function returnRows(sale: Pick<Sale, 'items'>, typed: Readonly<Record<string, string>>): ReturnRows {
  const lines = Array.isArray(sale.items) ? sale.items : [];
  const rows = lines.map((line): ReturnRow => {
    const returnable = returnableQty(line);
    const quantity = toNumber(line.quantity);
    const want = toNumber(typed[String(line.id)] ?? '');
    const unitValue = quantity > 0 ? toNumber(line.amount) / quantity : 0;
    return {
      line,
      returnable,
      typed: want,
      unitValue,
      value: round2(unitValue * want),
      invalid: want < 0 || want > returnable + SLACK,
    };
  });
  const chosen = rows.filter((row) => row.typed > 0);
  const estimate = round2(chosen.reduce((sum, row) => sum + row.value, 0));
  const items = chosen.map((row) => ({ sale_item_id: row.line.id, quantity: row.typed }));
  const error = rows.some((row) => row.invalid) ? RETURN_TOO_MUCH : items.length === 0 ? RETURN_NOTHING : null;
  return { rows, estimate, items, error };
}

/** A bill takes a return while it is not cancelled and a line has units left to give back. */
export function saleReturnable(sale: Pick<Sale, 'status' | 'items'>): boolean {
  if (sale.status === 'cancelled') return false;
  const lines = Array.isArray(sale.items) ? sale.items : [];
  return lines.some((line) => toNumber(line.quantity) - toNumber(line.returned_qty) > SLACK);
}

/** A failed return in the dialog: every field message of a 422, else the one sentence. */
export function returnFailureText(error: unknown): string {
  const messages = Object.values(validationErrors(error)).flat();
  return messages.length ? messages.join(' ') : errorMessage(error);
}
