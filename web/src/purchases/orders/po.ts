// The rules of purchase orders on the page: the lines of a new order (one line per item),
// the estimated total, the checks before saving, the request, the reorder suggestions and
// the moves the detail offers.
import {
  PO_ACTION_LABELS,
  PO_TRANSITIONS,
  type Id,
  type PurchaseOrderInput,
  type PurchaseOrderLine,
  type PurchaseOrderStatus,
  type ReorderSuggestion,
} from '../../core/records';
import { addDays, round2, toNumber } from '../../kit';

/** A line of the new-order dialog, its numbers as typed. */
export interface PoLine {
  item_id: Id;
  name: string;
  pack_size: string;
  quantity: string;
  free_qty: string;
  rate: string;
}

export interface PoItem {
  item_id: Id;
  name: string;
  pack_size?: string | null;
}

/** A plain number as typed text: 2 → "2", 0.1 → "0.1". */
export function numberText(n: number): string {
  return String(Math.round(n * 1000) / 1000);
}

/**
 * Adds an item: a line of the same item takes the quantity on top of its own (its rate
 * stays unless it had none); otherwise a new line with the quantity, no free goods and the
 * rate given (empty when none).
 */
export function addLine(lines: readonly PoLine[], item: PoItem, quantity: number, rate = ''): PoLine[] {
  const at = lines.findIndex((l) => l.item_id === item.item_id);
  if (at >= 0) {
    return lines.map((l, i) =>
      i === at ? { ...l, quantity: numberText(toNumber(l.quantity) + quantity), rate: l.rate || rate } : l,
    );
  }
  return [
    ...lines,
    { item_id: item.item_id, name: item.name, pack_size: item.pack_size ?? '', quantity: numberText(quantity), free_qty: '', rate },
  ];
}

export function lineAmount(line: Pick<PoLine, 'quantity' | 'rate'>): number {
  return toNumber(line.quantity) * toNumber(line.rate);
}

/** Σ quantity × rate. */
export function estimatedTotal(lines: readonly Pick<PoLine, 'quantity' | 'rate'>[]): number {
  return round2(lines.reduce((sum, l) => sum + lineAmount(l), 0));
}

/** The print's total, from the stored lines: Σ quantity × rate. */
export function printedTotal(lines: readonly PurchaseOrderLine[]): number {
  return round2(lines.reduce((sum, l) => sum + toNumber(l.quantity) * toNumber(l.rate), 0));
}

export function checkOrder(supplierId: Id | null, lines: readonly PoLine[]): string | null {
  if (supplierId == null) return 'Select a supplier.';
  if (lines.length === 0) return 'Add at least one item.';
  if (lines.some((l) => !(toNumber(l.quantity) > 0))) return 'Every line needs a quantity greater than 0.';
  return null;
}

export interface PoHeader {
  supplier_id: Id | null;
  po_date: string;
  expected_date: string;
  notes: string;
}

/** The new-order form of a day: today and three days later. */
export function emptyHeader(today: string): PoHeader {
  return { supplier_id: null, po_date: today, expected_date: addDays(today, 3), notes: '' };
}

export function orderInput(header: PoHeader, lines: readonly PoLine[]): PurchaseOrderInput {
  const notes = header.notes.trim();
  return {
    supplier_id: header.supplier_id as Id,
    po_date: header.po_date,
    expected_date: header.expected_date || null,
    notes: notes || null,
    items: lines.map((l) => ({
      item_id: l.item_id,
      quantity: toNumber(l.quantity),
      free_qty: toNumber(l.free_qty),
      rate: toNumber(l.rate),
    })),
  };
}

/** Which suggestions are ticked and their order quantities, by item id. */
export interface SuggestionPicks {
  ticked: Readonly<Record<string, boolean>>;
  qty: Readonly<Record<string, string>>;
}

/** Every answer ticks all its rows and sets their quantities to the suggested ones. */
export function picksFor(rows: readonly ReorderSuggestion[]): SuggestionPicks {
  const ticked: Record<string, boolean> = {};
  const qty: Record<string, string> = {};
  for (const r of rows) {
    ticked[String(r.item_id)] = true;
    qty[String(r.item_id)] = numberText(toNumber(r.suggested_qty));
  }
  return { ticked, qty };
}

/** The rows "Add {n} selected" adds: ticked, with an order quantity above 0. */
export function pickedRows(rows: readonly ReorderSuggestion[], picks: SuggestionPicks): ReorderSuggestion[] {
  return rows.filter((r) => picks.ticked[String(r.item_id)] && toNumber(picks.qty[String(r.item_id)]) > 0);
}

export function addSuggestions(lines: readonly PoLine[], rows: readonly ReorderSuggestion[], picks: SuggestionPicks): PoLine[] {
  return pickedRows(rows, picks).reduce<PoLine[]>((out, r) => {
    const rate = toNumber(r.last_rate);
    return addLine(out, { item_id: r.item_id, name: r.name, pack_size: r.pack_size }, toNumber(picks.qty[String(r.item_id)]), rate ? numberText(rate) : '');
  }, [...lines]);
}

/** The moves from a status, with their buttons. */
export function transitionsFrom(status: string): Array<{ to: PurchaseOrderStatus; label: string }> {
  const moves = (PO_TRANSITIONS as Record<string, readonly PurchaseOrderStatus[]>)[status] ?? [];
  return moves.map((to) => ({ to, label: PO_ACTION_LABELS[to as Exclude<PurchaseOrderStatus, 'draft'>] }));
}

/** An open order can be received through the purchase entry. */
export function receivable(status: string): boolean {
  return status === 'draft' || status === 'sent' || status === 'partial';
}

/** A line whose goods have all come. */
export function lineReceived(line: PurchaseOrderLine): boolean {
  const q = toNumber(line.quantity);
  return q > 0 && toNumber(line.received_qty) >= q;
}
