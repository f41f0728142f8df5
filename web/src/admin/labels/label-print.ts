// The rules of the label printing screen that are not the label rules themselves.
import type { ItemLookupHit } from '../../core/records';
import { toNumber } from '../../core/money';
import {
  labelsPerPage,
  searchLineQty,
  type LabelJobRequest,
  type LabelLine,
  type LabelLineBatch,
  type LabelTemplate,
} from '../../print';

/** The chosen template, else the default, else the first. */
export function chosenTemplate(templates: readonly LabelTemplate[], id: number | null): LabelTemplate | null {
  return templates.find((t) => t.id === id) ?? templates.find((t) => t.is_default) ?? templates[0] ?? null;
}

/** The footer: "{K} label(s)" and, with a template, the sheets or rows they take. */
export function footerText(total: number, template: LabelTemplate | null, skip: number): string {
  const head = `${total} label(s)`;
  if (!template) return head;
  const c = template.config;
  const used = c.media === 'sheet' ? skip : 0;
  return `${head} · ${Math.ceil((total + used) / labelsPerPage(c))} ${c.media === 'sheet' ? 'sheet(s)' : 'row(s)'}`;
}

/** The job request of the screen's choices. */
export function jobRequest(
  lines: readonly LabelLine[],
  template: LabelTemplate,
  barcode: 'batch' | 'item',
  purchaseId: number | null,
  mode: 'pack' | 'unit',
  skip: number,
  preview = false,
): LabelJobRequest {
  return {
    template_id: template.id,
    barcode,
    purchase_id: purchaseId,
    mode,
    skip: template.config.media === 'sheet' ? skip : 0,
    preview,
    lines: lines.map((l) => ({ item_id: l.item_id, batch_id: l.batch_id, qty: Math.max(0, l.qty), key: l.key })),
  };
}

/** The barcode column: the batch's code, the item's, or what the print will assign. */
export function barcodeCell(line: LabelLine, barcode: 'batch' | 'item'): { text: string; muted: boolean } {
  if (barcode === 'batch' && line.batch_id != null)
    return line.batch_barcode ? { text: line.batch_barcode, muted: false } : { text: 'batch code on print', muted: true };
  return line.item_barcode ? { text: line.item_barcode, muted: false } : { text: 'internal EAN-13 on print', muted: true };
}

/** mm/yyyy of a yyyy-mm-dd date. */
export function expiryText(date: string | null): string {
  return date && /^\d{4}-\d{2}/.test(date) ? `${date.slice(5, 7)}/${date.slice(0, 4)}` : '-';
}

/** The printer of a raw send: the template's, else the shop's label printer, else the default (""). */
export function rawPrinter(template: LabelTemplate, settings: Record<string, unknown> | null | undefined): string {
  const own = template.config.printer.trim();
  if (own) return own;
  const printers = settings?.printers as { label_printer?: unknown } | undefined;
  return typeof printers?.label_printer === 'string' ? printers.label_printer.trim() : '';
}

/**
 * The line of an item picked by search: its batch is the one the search matched, else its
 * first, else none; a fresh key each time, so the same item searched twice gives two lines.
 */
export function searchLine(hit: ItemLookupHit, now: number): LabelLine {
  const batches: LabelLineBatch[] = (hit.batches ?? []).map((b) => ({
    id: b.id,
    batch_no: b.batch_no,
    barcode: b.barcode ?? null,
    expiry_date: b.expiry_date ?? null,
    quantity: toNumber(b.quantity),
    mrp: toNumber(b.mrp),
    sale_rate: toNumber(b.sale_rate),
  }));
  const base: LabelLine = {
    key: `s:${hit.id}:${now}`,
    item_id: hit.id,
    batch_id: null,
    item_name: hit.name,
    pack: hit.pack_size ?? '',
    batch_no: null,
    expiry_date: null,
    mrp: toNumber(hit.mrp),
    sale_rate: toNumber(hit.sale_rate),
    item_barcode: hit.barcode ?? null,
    batch_barcode: null,
    received: null,
    conversion_factor: 1,
    qty: 1,
    batches,
    stock: toNumber(hit.stock),
  };
  const batch = batches.find((b) => b.id === hit.matched_batch_id) ?? batches[0];
  return batch ? { ...withBatch(base, batch), qty: searchLineQty(batch.quantity) } : base;
}

/** A line switched to one of its batches (number, expiry, prices, barcode, stock), or to none. */
export function withBatch(line: LabelLine, batch: LabelLineBatch | null): LabelLine {
  if (!batch) return { ...line, batch_id: null, batch_no: null, expiry_date: null, batch_barcode: null };
  return {
    ...line,
    batch_id: batch.id,
    batch_no: batch.batch_no,
    expiry_date: batch.expiry_date,
    mrp: batch.mrp,
    sale_rate: batch.sale_rate,
    batch_barcode: batch.barcode,
    stock: batch.quantity,
  };
}

/** A batch in the line's batch choice: "{batch_no} · {expiry mm/yyyy} · {quantity}". */
export function batchOptionText(batch: LabelLineBatch): string {
  return `${batch.batch_no} · ${expiryText(batch.expiry_date)} · ${batch.quantity}`;
}

type PurchaseRow = { id: number; entry_no?: string | null; invoice_no?: string | null; supplier?: { name?: string | null } | null };

/** A purchase in the "Load purchase / GRN" picker: "{entry_no} · {invoice_no}", the supplier under it. */
export function purchaseOption(row: PurchaseRow): { id: number; label: string; sub: string; raw: PurchaseRow } {
  return { id: row.id, label: `${row.entry_no ?? `#${row.id}`} · ${row.invoice_no ?? ''}`, sub: row.supplier?.name ?? '', raw: row };
}
