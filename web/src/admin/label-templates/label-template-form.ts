// The rules of the label templates form.
import type { LabelTemplate, LabelTemplateConfig } from '../../print';

export const TEMPLATE_FIELDS: ReadonlyArray<[string, string]> = [
  ['shop_name', 'Shop name'],
  ['item_name', 'Item name'],
  ['pack', 'Pack'],
  ['batch', 'Batch'],
  ['expiry', 'Expiry (MM/YY)'],
  ['mrp', 'MRP'],
  ['sale_rate', 'Our selling rate'],
  ['barcode', 'Barcode'],
  ['qr', 'QR code'],
  ['rack', 'Rack'],
  ['mfg', 'Mfg name'],
];

/** "A4 {columns × rows}-up" or "Roll {columns}-up", then the label size. */
export function templateCaption(t: LabelTemplate): string {
  const c = t.config;
  const kind = c.media === 'sheet' ? `A4 ${c.columns * c.rows}-up` : `Roll ${c.columns}-up`;
  return `${kind} · ${c.label_width}×${c.label_height} mm`;
}

/** A resolution other than 300 is stored as 203. */
export function storedDpi(value: unknown): 203 | 300 {
  return Number(value) === 300 ? 300 : 203;
}

/** The body of a save: the trimmed name (the stored one when blank), the default flag, the config. */
export function saveBody(stored: LabelTemplate, name: string, isDefault: boolean, config: LabelTemplateConfig) {
  return { name: name.trim() || stored.name, is_default: isDefault, config: { ...config, dpi: storedDpi(config.dpi) } };
}

/** The preview card's caption after "sample data · ". */
export function previewCaption(config: LabelTemplateConfig | null | undefined): string {
  if (!config) return '-';
  if (config.media === 'sheet') return `page ${config.page_width}×${config.page_height} mm`;
  return `print width ${config.page_width} mm`;
}
