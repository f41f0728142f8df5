// The lines of a return without a bill and the request made of them.
import type { ItemLookupHit } from '../../core/records';
import { formatNumber, round2, toNumber } from '../format/format';

export type ReturnRefundMode = 'cash' | 'upi' | 'card' | 'bank';

/** The refund modes of a return without a bill (a return against a bill has its own). */
export const RETURN_REFUND_MODES: ReadonlyArray<{ value: ReturnRefundMode; label: string }> = [
  { value: 'cash', label: 'Cash' },
  { value: 'upi', label: 'UPI' },
  { value: 'card', label: 'Card' },
  { value: 'bank', label: 'Bank' },
];

export function refundModeLabel(mode: string): string {
  return RETURN_REFUND_MODES.find((m) => m.value === mode)?.label ?? mode;
}

export interface ReturnLine {
  /** The item's id, ":" and the time of adding: the same item may be added twice. */
  key: string;
  item: ItemLookupHit;
  batch_id: number | string | null;
  /** As typed; read with `typedNumber`. */
  qty: string;
  rate: string;
}

/** A typed quantity or rate: not a number, or below 0, counts as 0. */
export function typedNumber(text: string): number {
  const n = toNumber(text);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

function batchMrp(item: ItemLookupHit, batchId: ReturnLine['batch_id']): number {
  const batch = item.batches.find((b) => String(b.id) === String(batchId));
  return toNumber(batch ? batch.mrp : item.mrp);
}

/** A new line: the batch the search matched, else the first batch, else none; rate its MRP. */
export function lineFromHit(item: ItemLookupHit, now: number = Date.now()): ReturnLine {
  const batches = Array.isArray(item.batches) ? item.batches : [];
  const matched = item.matched_batch_id != null ? batches.find((b) => String(b.id) === String(item.matched_batch_id)) : undefined;
  const batch = matched ?? batches[0];
  const line = { ...item, batches };
  return { key: `${String(item.id)}:${now}`, item: line, batch_id: batch ? batch.id : null, qty: '1', rate: String(batchMrp(line, batch?.id ?? null)) };
}

/** The line with another batch, its rate that batch's MRP. */
export function withBatch(line: ReturnLine, batchId: ReturnLine['batch_id']): ReturnLine {
  return { ...line, batch_id: batchId, rate: String(batchMrp(line.item, batchId)) };
}

export function lineAmount(line: ReturnLine): number {
  return typedNumber(line.qty) * typedNumber(line.rate);
}

/** "24.25": the sum of quantity × rate over the lines, as the footer shows it. */
export function refundTotal(lines: readonly ReturnLine[]): string {
  return formatNumber(round2(lines.reduce((sum, line) => sum + lineAmount(line), 0)));
}

export interface ReturnForm {
  customer_name: string;
  customer_phone: string;
  refund_mode: ReturnRefundMode;
  reason: string;
}

export const EMPTY_FORM: ReturnForm = { customer_name: '', customer_phone: '', refund_mode: 'cash', reason: '' };

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

/** The body of POST /sales-returns/without-bill. */
export function returnBody(lines: readonly ReturnLine[], form: ReturnForm, clientUuid: string) {
  return {
    customer_name: orNull(form.customer_name),
    customer_phone: orNull(form.customer_phone),
    refund_mode: form.refund_mode,
    reason: orNull(form.reason),
    client_uuid: clientUuid,
    items: lines.map((line) => ({
      item_id: line.item.id,
      batch_id: line.batch_id,
      quantity: typedNumber(line.qty),
      rate: typedNumber(line.rate),
    })),
  };
}
