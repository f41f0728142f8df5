// The rules of a stock check sheet: which batch a scan counts, how much one scan adds, the
// figures of a counted line and the sheet's shortage.
import { round2, toNumber } from '../../kit';
import type { Id, ItemLookupHit } from '../../core/records';

/** A counted line of a sheet as the server returns it. */
export interface StockCheckLine {
  id: Id;
  item: { id?: Id | null; name?: string | null; pack_size?: string | null };
  batch: { id: Id; batch_no?: string | null; expiry_date?: string | null; quantity: number | string };
  system_qty?: number | string | null;
  counted_qty: number | string;
  difference?: number | string | null;
  rate: number | string;
}

export interface StockCheckSheet {
  id: Id;
  check_no: string;
  check_date: string;
  name?: string | null;
  items_count?: number;
  status: string;
  shortage_value?: number | string;
  excess_value?: number | string;
  items?: StockCheckLine[];
}

/** The batch a picked hit names: the matched one, else its only one; null: ask. */
export function scannedBatch(hit: Pick<ItemLookupHit, 'matched_batch_id' | 'batches'>): Id | null {
  if (hit.matched_batch_id != null) return hit.matched_batch_id;
  const batches = hit.batches ?? [];
  return batches.length === 1 ? batches[0].id : null;
}

/** What one scan adds: the "Qty per scan" number, or 1 when it is empty, 0 or no number. */
export function scanQuantity(text: string): number {
  const trimmed = text.trim();
  const n = trimmed === '' ? 0 : Number(trimmed);
  return Number.isFinite(n) && n !== 0 ? n : 1;
}

export interface LineFigures {
  book: number;
  counted: number;
  difference: number;
  value: number;
  /** The count is below the book stock. */
  short: boolean;
}

/** A line's book stock (current on a draft, recorded once posted), difference and value. */
export function lineFigures(line: StockCheckLine, posted: boolean): LineFigures {
  const book = posted && line.system_qty != null ? toNumber(line.system_qty) : toNumber(line.batch.quantity);
  const counted = toNumber(line.counted_qty);
  const live = counted - book;
  const difference = posted && line.difference != null ? toNumber(line.difference) : live;
  return { book, counted, difference, value: round2(Math.abs(difference) * toNumber(line.rate)), short: live < 0 };
}

/** The value of what is missing: excess lines do not reduce it. */
export function shortageValue(lines: readonly StockCheckLine[], posted: boolean): number {
  let sum = 0;
  for (const line of lines) {
    const { book, counted } = lineFigures(line, posted);
    sum += Math.min(0, counted - book) * toNumber(line.rate);
  }
  return round2(-sum) || 0;
}

/** The count a Counted field sends when left: a different number, else nothing. */
export function countToSend(text: string, current: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const n = Number(trimmed);
  if (!Number.isFinite(n) || n === current) return null;
  return n;
}
