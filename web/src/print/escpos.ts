// The ESC/POS byte stream of a receipt printer: the writer of commands and text lines, the
// text encoder and the receipt layout.
//
// Only the writer's own command methods emit bytes below 0x20. Text of any origin (shop,
// item, customer and doctor names, imported data) goes through `printableText`, which turns
// control characters into blanks or "?", so no name can cut the paper or fire the drawer.
import { formatNumber, round2 } from '../core/money';
import type { PrintDoc } from './print-doc';
import { printDateLong, printExpiry, type ShopBlock } from './print-helpers';
import type { PrinterSettings } from './printer-settings';

export type Align = 'left' | 'center' | 'right';

const ALIGN_BYTE: Record<Align, number> = { left: 0, center: 1, right: 2 };

/** Tab, line feed, vertical tab, form feed and carriage return keep their column as a blank. */
const BLANK_CONTROLS = new Set([0x09, 0x0a, 0x0b, 0x0c, 0x0d]);

/**
 * The text as the printer will show it, one character per printed column: decomposed,
 * "₹" as "Rs", accents dropped, control characters as a blank (tab and line breaks) or
 * "?", anything else outside ASCII as "?".
 */
export function printableText(text: string): string {
  let out = '';
  for (const ch of text.normalize('NFKD')) {
    const cp = ch.codePointAt(0) ?? 0x3f;
    if (cp === 0x20b9) out += 'Rs';
    else if (BLANK_CONTROLS.has(cp)) out += ' ';
    else if (cp < 0x20 || cp === 0x7f) out += '?';
    else if (cp < 0x80) out += ch;
    else if (cp >= 0x300 && cp <= 0x36f) continue;
    else out += '?';
  }
  return out;
}

/** The bytes of a text line's text (without its line feed): printable ASCII only. */
export function encodeText(text: string): number[] {
  const printable = printableText(text);
  const bytes = new Array<number>(printable.length);
  for (let i = 0; i < printable.length; i++) bytes[i] = printable.charCodeAt(i);
  return bytes;
}

/** Cut to at most `width` printed characters. */
export function cut(text: string, width: number): string {
  return printableText(text).slice(0, Math.max(0, width));
}

/** Cut and padded with blanks to exactly `width` printed characters. */
export function fit(text: string, width: number): string {
  return cut(text, width).padEnd(Math.max(0, width), ' ');
}

/** Right-aligned in `width` printed characters; longer text stays whole. */
export function padLeft(text: string, width: number): string {
  return printableText(text).padStart(width, ' ');
}

/** A left and a right text on one line of `columns`, the right one ending in the last column. */
export function twoColumns(left: string, right: string, columns: number): string {
  const r = printableText(right);
  let l = printableText(left);
  const room = Math.max(0, columns - r.length - 1);
  if (l.length > room) l = l.slice(0, room);
  const gap = Math.max(1, columns - l.length - r.length);
  return l + ' '.repeat(gap) + r;
}

/** Words joined by single blanks into lines of at most `columns`; a longer word stands alone. */
export function wrap(text: string, columns: number): string[] {
  const words = printableText(text).split(/\s+/).filter((w) => w !== '');
  const lines: string[] = [];
  let current = '';
  for (const word of words) {
    if (current === '') current = word;
    else if (current.length + 1 + word.length <= columns) current += ` ${word}`;
    else {
      lines.push(current);
      current = word;
    }
  }
  if (current !== '') lines.push(current);
  return lines;
}

function byteParam(value: number, max: number): number {
  const n = Math.trunc(value);
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, max);
}

/** Append-only ESC/POS bytes for a printer of `columns` characters a line. */
export class EscPosWriter {
  private readonly bytes: number[] = [];

  constructor(
    readonly columns: number,
    codepage: string = 'pc858',
  ) {
    this.raw(0x1b, 0x40);
    this.raw(0x1b, 0x74, codepage === 'pc858' ? 0x13 : 0x00);
  }

  private raw(...bytes: number[]): this {
    for (const b of bytes) this.bytes.push(b);
    return this;
  }

  align(align: Align): this {
    return this.raw(0x1b, 0x61, ALIGN_BYTE[align]);
  }

  bold(on: boolean): this {
    return this.raw(0x1b, 0x45, on ? 1 : 0);
  }

  /** Character size as multiples of the normal width and height (1 to 8 each). */
  size(width: number, height: number): this {
    const w = byteParam(width - 1, 7);
    const h = byteParam(height - 1, 7);
    return this.raw(0x1d, 0x21, w * 16 + h);
  }

  /** One text line: the safely encoded text and a line feed. */
  line(text: string = ''): this {
    for (const b of encodeText(text)) this.bytes.push(b);
    return this.raw(0x0a);
  }

  rule(ch: string = '-'): this {
    return this.line(ch.repeat(this.columns));
  }

  twoColumns(left: string, right: string): this {
    return this.line(twoColumns(left, right, this.columns));
  }

  wrapped(text: string): this {
    for (const part of wrap(text, this.columns)) this.line(part);
    return this;
  }

  feed(lines: number): this {
    return this.raw(0x1b, 0x64, byteParam(lines, 255));
  }

  cut(full: boolean): this {
    return this.raw(0x1d, 0x56, full ? 0 : 1);
  }

  /** Drawer pulse on pin 0 (connector pin 2) or 1 (pin 5): 50 ms on, 500 ms off. */
  drawer(pin: number): this {
    return this.raw(0x1b, 0x70, pin === 1 ? 1 : 0, 0x19, 0xfa);
  }

  /** A QR code (model 2, level M) of the text's UTF-8 bytes. */
  qr(text: string, moduleSize: number): this {
    const data = new TextEncoder().encode(text);
    const length = data.length + 3;
    if (length > 0xffff) return this;
    this.raw(0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00);
    this.raw(0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, byteParam(moduleSize, 16));
    this.raw(0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x31);
    this.raw(0x1d, 0x28, 0x6b, length & 0xff, length >> 8, 0x31, 0x50, 0x30);
    for (const b of data) this.bytes.push(b);
    return this.raw(0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30);
  }

  toBytes(): Uint8Array {
    return Uint8Array.from(this.bytes);
  }
}

/** Characters a line at normal size: 32 on 58 mm paper, 48 otherwise. */
export function paperColumns(paper: number): number {
  return paper === 58 ? 32 : 48;
}

export interface ReceiptOptions {
  kick?: boolean;
  numberCaption?: string;
  number?: string;
}

/** The receipt quantity: an integer as it is, else two decimals. */
function receiptQty(quantity: number): string {
  return Number.isInteger(quantity) ? String(quantity) : round2(quantity).toFixed(2);
}

/** The whole receipt of a bill as ESC/POS bytes. */
export function buildEscPosReceipt(
  doc: PrintDoc,
  shop: ShopBlock,
  printer: PrinterSettings,
  options: ReceiptOptions = {},
): Uint8Array {
  const columns = paperColumns(printer.paper);
  const itemWidth = columns - 15;
  const gstBill = doc.gst_bill !== false;
  const w = new EscPosWriter(columns, printer.codepage);

  w.align('center').bold(true).size(2, 2).line(cut(shop.name, columns / 2)).size(1, 1).bold(false);
  if (shop.address) w.wrapped(shop.address);
  if (shop.phone) w.line(`Ph: ${shop.phone}`);
  if (gstBill && shop.gstin) w.line(`GSTIN: ${shop.gstin}`);
  if (shop.dl.length > 0) w.wrapped(`DL: ${shop.dl.join(', ')}`);
  w.bold(true);
  if (doc.banner) w.line(doc.banner);
  w.line(gstBill ? 'TAX INVOICE' : 'BILL OF SUPPLY').bold(false).align('left').rule();

  const caption = options.numberCaption ?? 'Bill';
  const number = options.number ?? doc.invoice_no;
  w.twoColumns(`${caption}: ${number}`, printDateLong(doc.bill_date));
  if (doc.customer_name) w.line(`Patient: ${doc.customer_name}${doc.customer_phone ? ` ${doc.customer_phone}` : ''}`);
  if (doc.doctor_name) w.line(`Dr: ${doc.doctor_name}`);

  w.rule().bold(true).line(`${fit('Item', itemWidth)}${padLeft('Qty', 5)}${padLeft('Amount', 10)}`).bold(false);
  for (const line of doc.lines) {
    w.line(`${fit(line.name, itemWidth)}${padLeft(receiptQty(line.quantity), 5)}${padLeft(formatNumber(line.amount), 10)}`);
    const detail: string[] = [];
    if (line.batch_no) detail.push(`B:${line.batch_no}`);
    if (line.expiry) detail.push(`Exp:${printExpiry(line.expiry)}`);
    detail.push(`MRP:${formatNumber(line.mrp)}`);
    if (gstBill && line.gst_rate !== 0) detail.push(`GST ${line.gst_rate}%`);
    w.line(`  ${cut(detail.join(' '), columns - 2)}`);
  }

  w.rule().twoColumns('Gross', formatNumber(doc.gross));
  const less = round2(doc.item_discount + doc.bill_discount);
  if (less > 0) w.twoColumns('Less', formatNumber(less));
  if (gstBill) {
    for (const row of doc.gst) {
      if (row.taxable > 0) {
        w.twoColumns(`GST ${row.rate}% on ${formatNumber(row.taxable)}`, formatNumber(round2(row.cgst + row.sgst + row.igst)));
      }
    }
  }
  if (Math.abs(doc.round_off) > 0.004) w.twoColumns('Round off', formatNumber(doc.round_off));
  w.bold(true).size(1, 2).twoColumns('NET', `Rs ${formatNumber(doc.net)}`).size(1, 1).bold(false);
  for (const payment of doc.payments) w.twoColumns(`Paid (${payment.mode})`, formatNumber(payment.amount));
  if ((doc.change ?? 0) > 0) w.twoColumns('Change', formatNumber(doc.change));
  if (doc.balance > 0) w.twoColumns('Balance due', formatNumber(doc.balance));

  w.rule().align('center');
  if (printer.print_qr && doc.invoice_no) w.qr(doc.invoice_no, printer.paper === 58 ? 4 : 5);
  w.line('Get well soon!').align('left');
  w.feed(printer.feed_lines);
  if (printer.auto_cut) w.cut(printer.cut === 'full');
  if (options.kick) w.drawer(printer.drawer_pin);
  return w.toBytes();
}
