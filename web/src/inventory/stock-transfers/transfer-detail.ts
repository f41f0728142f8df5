// The transfer dialog's rules: what its action inputs send, the toast after an action, the
// totals line, and the challan's lines.
import { formatNumber, formatQty, round2, toNumber } from '../../kit';
import type { Id } from '../../core/records';
import type { StockTransfer, StockTransferLine, TransferAction } from './transfer-records';

/** Typed values per line id, kept until an action succeeds. */
export type Typed = Record<string, string | undefined>;

/** "submitted", "approved", "canceled": the toast's past form of an action word. */
export function pastForm(action: string): string {
  if (action === 'submit') return 'submitted';
  return action.endsWith('e') ? `${action}d` : `${action}ed`;
}

export function approvedInput(line: StockTransferLine): string {
  return String(toNumber(line.qty_approved ?? line.qty_requested));
}

export function approveItems(transfer: StockTransfer, typed: Typed) {
  return (transfer.items ?? []).map((line) => ({
    id: line.id,
    qty_approved: toNumber(typed[String(line.id)] ?? approvedInput(line)),
  }));
}

export function receiveItems(transfer: StockTransfer, received: Typed, damaged: Typed, remarks: Typed) {
  return (transfer.items ?? []).map((line) => {
    const key = String(line.id);
    const note = remarks[key]?.trim();
    return {
      id: line.id,
      qty_received: toNumber(received[key] ?? String(toNumber(line.qty_dispatched))),
      qty_damaged: toNumber(damaged[key] ?? '0'),
      remarks: note ? note : null,
    };
  });
}

/** The line of totals under the table, without the loss (shown apart, in red). */
export function totalsText(transfer: StockTransfer): string {
  const t = transfer.totals ?? {};
  return [
    `Lines ${formatQty(t.lines ?? 0)}`,
    `Requested ${formatQty(t.qty_requested ?? 0)}`,
    `Dispatched ${formatQty(t.qty_dispatched ?? 0)}`,
    `Received ${formatQty(t.qty_received ?? 0)}`,
    `Value ₹ ${formatNumber(toNumber(t.value))}`,
  ].join(' · ');
}

export function lossText(transfer: StockTransfer): string | null {
  const loss = toNumber(transfer.loss_value);
  return loss > 0 ? ` · Loss ₹ ${formatNumber(loss)}` : null;
}

export interface ChallanLine {
  id: Id;
  line: StockTransferLine;
  quantity: number;
  rate: number;
  value: number;
}

const SENT = new Set(['dispatched', 'received', 'partially_received']);

/** The challan's lines: dispatched quantities once sent, approved (else requested) before. */
export function challanLines(transfer: StockTransfer): ChallanLine[] {
  const sent = SENT.has(transfer.status);
  const out: ChallanLine[] = [];
  for (const line of transfer.items ?? []) {
    const quantity = sent ? toNumber(line.qty_dispatched) : toNumber(line.qty_approved ?? line.qty_requested);
    if (!(quantity > 0)) continue;
    const effective = toNumber(line.effective_rate);
    const rate = effective > 0 ? effective : toNumber(line.purchase_rate);
    out.push({ id: line.id, line, quantity, rate, value: round2(quantity * rate) });
  }
  return out;
}

export function challanTotals(lines: readonly ChallanLine[]) {
  return {
    quantity: lines.reduce((s, l) => s + l.quantity, 0),
    mrp: round2(lines.reduce((s, l) => s + l.quantity * toNumber(l.line.mrp), 0)),
    value: round2(lines.reduce((s, l) => s + l.value, 0)),
  };
}

export const ACTION_LABELS: Readonly<Record<TransferAction, string>> = {
  edit: 'Edit',
  submit: 'Submit for approval',
  reject: 'Reject',
  approve: 'Approve',
  dispatch: 'Dispatch',
  receive: 'Receive',
  cancel: 'Cancel',
};
