// The pure rules of label printing: pages of cells, counts, quantities and file names.
import type { LabelFormat, LabelLine, LabelTemplateConfig } from './label-types';

/** The most labels one line may print. */
export const MAX_LABELS_PER_LINE = 5000;

type PageShape = Pick<LabelTemplateConfig, 'media' | 'columns' | 'rows'>;

/** Labels on one page: columns × rows on a sheet, one row across a roll. */
export function labelsPerPage(config: PageShape): number {
  const columns = Math.max(1, Math.floor(config.columns) || 1);
  const rows = Math.max(1, Math.floor(config.rows) || 1);
  return config.media === 'roll' ? columns : columns * rows;
}

/**
 * The pages of cells: `skip` empty cells on a sheet (none on a roll), then each label
 * repeated `qty` times, cut into pages, the last one filled up with empty cells (null).
 */
export function paginateLabels<T extends { qty: number }>(labels: readonly T[], config: PageShape, skip = 0): (T | null)[][] {
  const per = labelsPerPage(config);
  const cells: (T | null)[] = [];
  const empty = config.media === 'roll' ? 0 : Math.min(Math.max(0, Math.floor(skip) || 0), per - 1);
  for (let i = 0; i < empty; i++) cells.push(null);
  for (const label of labels) for (let i = 0; i < Math.max(0, Math.floor(label.qty) || 0); i++) cells.push(label);
  const pages: (T | null)[][] = [];
  for (let at = 0; at < cells.length; at += per) {
    const page = cells.slice(at, at + per);
    while (page.length < per) page.push(null);
    pages.push(page);
  }
  return pages;
}

/** How many pages paginateLabels gives. */
export function countLabelPages(labels: readonly { qty: number }[], config: PageShape, skip = 0): number {
  const total = labels.reduce((sum, l) => sum + Math.max(0, Math.floor(l.qty) || 0), 0);
  const empty = config.media === 'roll' ? 0 : Math.min(Math.max(0, Math.floor(skip) || 0), labelsPerPage(config) - 1);
  return Math.ceil((total + empty) / labelsPerPage(config));
}

/** A typed label count: digits only, 0 to 5,000 ("12a" → 12, 9999 → 5000). */
export function clampLabelQty(text: string | number): number {
  const digits = String(text).replace(/\D/g, '');
  if (!digits) return 0;
  return Math.min(MAX_LABELS_PER_LINE, Number(digits.slice(0, 7)));
}

/** The labels a batch found by search proposes: its quantity rounded up, 1 to 5,000. */
export function searchLineQty(batchQuantity: number | null | undefined): number {
  if (batchQuantity === null || batchQuantity === undefined || !Number.isFinite(batchQuantity)) return 1;
  return Math.min(MAX_LABELS_PER_LINE, Math.max(1, Math.ceil(batchQuantity)));
}

/** A purchase line's labels per pack or per loose unit. */
export function purchaseLineQty(received: number, conversionFactor: number, mode: 'pack' | 'unit'): number {
  const factor = mode === 'unit' ? Math.max(1, conversionFactor || 1) : 1;
  return Math.min(MAX_LABELS_PER_LINE, Math.max(0, Math.ceil(received * factor - 0.0001)));
}

/** K: the sum of the positive label counts. */
export function totalLabels(lines: readonly Pick<LabelLine, 'qty'>[]): number {
  return lines.reduce((sum, l) => sum + (l.qty > 0 ? l.qty : 0), 0);
}

/** Lines added by "Add": those whose key is not yet in the list. */
export function appendNewLines<T extends { key: string }>(lines: readonly T[], added: readonly T[]): T[] {
  const keys = new Set(lines.map((l) => l.key));
  const out = [...lines];
  for (const line of added) {
    if (keys.has(line.key)) continue;
    keys.add(line.key);
    out.push(line);
  }
  return out;
}

/** The check before every action: an error text, or null. */
export function labelActionProblem(hasTemplate: boolean, total: number): string | null {
  if (!hasTemplate) return 'No label template - create one in Label Templates.';
  if (total <= 0) return 'Enter a label quantity for at least one line.';
  return null;
}

/**
 * The name a downloaded label file is saved under: the server's name reduced to its last
 * path component without control characters, else "labels." and "prn" for TSPL or the format.
 */
export function labelDownloadName(serverName: string | undefined, format: Exclude<LabelFormat, 'json'>): string {
  // eslint-disable-next-line no-control-regex
  const last = (serverName ?? '').split(/[\\/]/).pop()?.replace(/[\u0000-\u001f\u007f]/g, '').trim() ?? '';
  if (last && last !== '.' && last !== '..') return last;
  return `labels.${format === 'tspl' ? 'prn' : format}`;
}

/** The label count of an answer's X-Label-Count header (0 when absent or not a number). */
export function labelCount(header: unknown): number {
  const n = Number(typeof header === 'string' ? header.trim() : header);
  return typeof header === 'string' && header.trim() !== '' && Number.isFinite(n) && n >= 0 ? Math.floor(n) : 0;
}

/** Whether data can be drawn as the asked symbology ("ean13": 13 digits with a correct check digit). */
export function encodableAs(symbology: string, data: string): boolean {
  if (symbology !== 'ean13') return data.length > 0 && /^[\x20-\x7e]+$/.test(data);
  if (!/^\d{13}$/.test(data)) return false;
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(data[i]) * (i % 2 ? 3 : 1);
  return (10 - (sum % 10)) % 10 === Number(data[12]);
}

/** The text standing in for a barcode that cannot be drawn. */
export function invalidBarcodeText(data: string): string {
  return `Invalid barcode ${data}`;
}
