// The rules of the label printing screen that are not the label rules themselves.
import {
  labelsPerPage,
  type LabelJobRequest,
  type LabelLine,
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
