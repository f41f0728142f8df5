// The rules of the purchase history: a bill's balance, what each line may still send back,
// the page's checks of a return before it goes to the server, and where the server's
// refusals land.
import type { Id, Purchase, PurchaseLine, PurchaseReturnInput } from '../../core/records';
import { formatQty, toNumber } from '../../kit';

/** What the page lets pass above a line's returnable quantity (rounding of typed decimals). */
export const RETURN_SLACK = 0.0001;
/** A balance counts as due from half a paisa up. */
export const BALANCE_DUE_FROM = 0.005;

export const NO_QUANTITY_TEXT = 'Enter a return quantity for at least one line.';
export const NO_REASON_TEXT = 'Reason is required.';

/** Bought quantity less what went back already; free goods are not returned here. */
export function returnableQty(line: Pick<PurchaseLine, 'quantity' | 'returned_qty'>): number {
  return Math.max(0, toNumber(line.quantity) - toNumber(line.returned_qty));
}

export function isCancelled(p: Pick<Purchase, 'status'> | null | undefined): boolean {
  return p?.status === 'cancelled';
}

/** A bill offers "Purchase return" while it stands and a line has something to send back. */
export function canReturn(p: Purchase): boolean {
  return !isCancelled(p) && (p.items ?? []).some((line) => returnableQty(line) > 0);
}

/** What the shop still owes on the bill: net less what was paid and what went back, as the server counts it. */
export function purchaseBalance(p: Pick<Purchase, 'net_amount' | 'paid_amount' | 'returns'>): number {
  const returned = (p.returns ?? []).reduce((sum, r) => sum + toNumber(r.amount), 0);
  return toNumber(p.net_amount) - toNumber(p.paid_amount) - returned;
}

export function balanceIsDue(balance: number): boolean {
  return balance > BALANCE_DUE_FROM;
}

/** Return quantities as typed, by line id. */
export type ReturnQuantities = Readonly<Record<string, string>>;

function typed(quantities: ReturnQuantities, id: Id): number {
  return toNumber(quantities[String(id)] ?? '');
}

/** Σ effective rate × quantity × (1 + GST/100) over the lines given a quantity. */
export function approxReturnValue(lines: readonly PurchaseLine[], quantities: ReturnQuantities): number {
  let sum = 0;
  for (const line of lines) {
    const q = typed(quantities, line.id);
    if (q > 0) sum += toNumber(line.effective_rate) * q * (1 + toNumber(line.gst_rate) / 100);
  }
  return sum;
}

export type ReturnCheck = { error: string; body?: undefined } | { error?: undefined; body: PurchaseReturnInput };

/** The page's checks in their order, then the request: lines in the bill's order. */
export function checkReturn(lines: readonly PurchaseLine[], quantities: ReturnQuantities, reason: string): ReturnCheck {
  const chosen = lines.filter((line) => typed(quantities, line.id) > 0);
  if (chosen.length === 0) return { error: NO_QUANTITY_TEXT };
  for (const line of chosen) {
    const returnable = returnableQty(line);
    if (typed(quantities, line.id) > returnable + RETURN_SLACK) {
      return { error: `${line.item?.name || 'Line'}: max returnable is ${formatQty(returnable)}.` };
    }
  }
  const trimmed = reason.trim();
  if (!trimmed) return { error: NO_REASON_TEXT };
  return {
    body: {
      items: chosen.map((line) => ({ purchase_item_id: line.id, quantity: typed(quantities, line.id) })),
      reason: trimmed,
    },
  };
}

/** The first message of each `items.{i}.…` key, on the bill line the i-th sent entry named. */
export function lineErrors(sent: PurchaseReturnInput['items'], errors: Record<string, string[]>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, messages] of Object.entries(errors)) {
    const m = /^items\.(\d+)(\.|$)/.exec(key);
    const entry = m ? sent[Number(m[1])] : undefined;
    if (!entry || !messages?.length) continue;
    const id = String(entry.purchase_item_id);
    if (!(id in out)) out[id] = messages[0];
  }
  return out;
}
