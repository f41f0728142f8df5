// Rules of the short-book screen: its status filter, the selection of entries, and the texts.

export interface ShortBookEntry {
  id: number;
  item_id: number | null;
  item_name: string;
  quantity: number;
  supplier: { name: string | null } | null;
  note: string;
  source: string;
  added_by: { name: string | null } | null;
  created_at: string;
  status: 'open' | 'ordered' | 'closed';
  purchase_order: { po_no: string | null } | null;
}

export const STATUS_CHOICES: readonly { value: string; label: string }[] = [
  { value: 'open', label: 'Open' },
  { value: 'ordered', label: 'Ordered' },
  { value: 'closed', label: 'Closed' },
  { value: '', label: 'All' },
];

/** The selection as a set of ids: ticking an entry again drops it. */
export function toggled(selection: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(selection);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

export function addedText(merged: boolean): string {
  return merged ? 'Quantity added to the existing entry' : 'Added to short book';
}

export function statusText(entry: Pick<ShortBookEntry, 'status' | 'purchase_order'>): string {
  return entry.purchase_order?.po_no ? `${entry.status} · ${entry.purchase_order.po_no}` : entry.status;
}
