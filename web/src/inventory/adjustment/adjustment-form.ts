// The adjustment form's rules: the sign switch, typed amounts, the after-quantity, the
// checks before posting (in order) and the request.
import { formatQty, toNumber } from '../../kit';
import type { AdjustmentType } from '../stock-shared/stock-rules';

export type Sign = 1 | -1;

export interface AdjustmentDraft {
  sign: Sign;
  amount: string;
  type: AdjustmentType;
  reason: string;
}

/** Only a correction may add stock. */
export function chooseSign(wanted: Sign, type: AdjustmentType): Sign {
  return type === 'correction' ? wanted : -1;
}

/** Typed text in the amount box: trimmed; a leading "-" turns the sign to −, a leading "+" to + (correction only). */
export function typeAmount(text: string, draft: Pick<AdjustmentDraft, 'sign' | 'type'>): { amount: string; sign: Sign } {
  let amount = text.trim();
  let sign = draft.sign;
  if (amount.startsWith('-')) {
    sign = -1;
    amount = amount.slice(1);
  } else if (amount.startsWith('+')) {
    amount = amount.slice(1);
    if (draft.type === 'correction') sign = 1;
  }
  return { amount, sign };
}

/** The typed amount as a number: 0 when empty or not a number. */
export function amountOf(text: string): number {
  const n = Number(text.trim());
  return text.trim() !== '' && Number.isFinite(n) ? Math.abs(n) : 0;
}

/** The batch's quantity after the change. */
export function afterQty(quantity: unknown, draft: Pick<AdjustmentDraft, 'sign' | 'amount'>): number {
  return Math.round((toNumber(quantity) + draft.sign * amountOf(draft.amount)) * 1000) / 1000;
}

export interface AdjustmentProblem {
  alert?: string;
  reason?: string;
}

/** The first failing check before a post, or null when the post may go. */
export function adjustmentProblem(batch: { quantity: unknown } | null | undefined, draft: AdjustmentDraft): AdjustmentProblem | null {
  if (!batch) return { alert: 'Select an item and batch.' };
  if (amountOf(draft.amount) === 0) return { alert: 'Enter a quantity.' };
  if (!draft.reason.trim()) return { reason: 'Reason is required' };
  if (afterQty(batch.quantity, draft) < 0) return { alert: `Cannot reduce below zero - batch has ${formatQty(batch.quantity)}.` };
  return null;
}

export function adjustmentBody(batchId: number | string, draft: AdjustmentDraft) {
  return { batch_id: Number(batchId), quantity: draft.sign * amountOf(draft.amount), type: draft.type, reason: draft.reason.trim() };
}

/** The menus' "Stock In" (`in`: correction and +) and "Stock Out" (`out`: −, type kept); null for other values. */
export function applyDirection(direction: unknown, type: AdjustmentType): Pick<AdjustmentDraft, 'sign' | 'type'> | null {
  if (direction === 'in') return { type: 'correction', sign: 1 };
  if (direction === 'out') return { type, sign: -1 };
  return null;
}

/** "Stock adjusted: B1: 4 → 3". */
export function adjustedText(movement: { batch_no?: string | null; before_qty: unknown; after_qty: unknown }, batchNo?: string): string {
  return `Stock adjusted: ${movement.batch_no ?? batchNo ?? ''}: ${formatQty(movement.before_qty)} → ${formatQty(movement.after_qty)}`;
}
