// Print templates: a page of a given size in mm with absolutely placed elements, drawn by
// `TemplatePage`. Here: the record, the field and column catalogues, the page presets of
// the designers, the field values and the starting templates.
import { formatNumber, round2, toNumber } from '../core/money';
import { humanize } from '../kit/format/format';
import type { BillFormatSettings } from './bill-format';
import type { PrintDoc } from './print-doc';
import {
  amountInWords,
  billTitle,
  discountPercent,
  mrpTotal,
  numberCaption,
  printDate,
  printDateLong,
  printTime,
  taxLine,
  type ShopBlock,
} from './print-helpers';

export type TemplateKind = 'bill' | 'label';
export type ElementType = 'text' | 'field' | 'line' | 'rect' | 'image' | 'barcode' | 'qr' | 'items' | 'gst_summary' | 'totals';
export type FontFamily = 'sans' | 'serif' | 'mono';

export interface ItemColumn {
  key: string;
  label: string;
  align: 'left' | 'center' | 'right';
  /** mm in a template; a relative share in the catalogue. */
  width: number;
}

export interface TemplateElement {
  id: string;
  type: ElementType | string;
  x: number;
  y: number;
  w: number;
  h: number;
  props: Record<string, unknown>;
}

export interface TemplateOptions {
  offset_x: number;
  offset_y: number;
  font_family: FontFamily | string;
}

export interface PrintTemplate {
  id?: number;
  kind: TemplateKind;
  name: string;
  page_width_mm: number;
  page_height_mm: number;
  page_css: string;
  background: string | null;
  print_background: boolean;
  background_opacity: number;
  is_default: boolean;
  options: TemplateOptions;
  elements: TemplateElement[];
}

export interface LabelValues {
  item_name?: string | null;
  generic?: string | null;
  mfg?: string | null;
  pack?: string | null;
  batch_no?: string | null;
  expiry?: string | null;
  mrp?: number | string | null;
  ptr?: number | string | null;
  sale_rate?: number | string | null;
  gst_rate?: number | string | null;
  barcode?: string | null;
  rack?: string | null;
  shop_name?: string | null;
}

export interface TemplateContext {
  doc: PrintDoc;
  shop: ShopBlock;
  fmt: BillFormatSettings;
  label?: LabelValues | null;
  sample?: boolean;
}

export interface CatalogueField {
  key: string;
  label: string;
  group: string;
  sample: string;
}

export const FONT_STACKS: Record<FontFamily, string> = {
  sans: 'Arial, Helvetica, sans-serif',
  serif: '"Times New Roman", serif',
  mono: '"Courier New", monospace',
};

const f = (key: string, label: string, group: string, sample: string): CatalogueField => ({ key, label, group, sample });

export const BILL_FIELDS: readonly CatalogueField[] = [
  f('shop.name', 'Shop name', 'Shop', 'SHREE MEDICAL STORES'),
  f('shop.address', 'Shop address', 'Shop', '12 Market Road, Pune'),
  f('shop.phone', 'Shop phone', 'Shop', '020 4000 1234'),
  f('shop.phones', 'Extra phone numbers', 'Shop', '98220 11111, 98220 22222'),
  f('shop.gstin', 'GSTIN', 'Shop', '27AAAAA0000A1Z5'),
  f('shop.dl', 'Drug licence numbers', 'Shop', 'MH-PZ1-100001, MH-PZ1-100002'),
  f('shop.fssai', 'FSSAI No', 'Shop', '11521999000123'),
  f('shop.email', 'Shop e-mail', 'Shop', 'shop@example.com'),
  f('bill.title', 'Title (blank on a normal bill; Estimate / Return …)', 'Bill', 'Estimate'),
  f('bill.number_caption', 'Number caption (Cash Memo / Bill No / Invoice No)', 'Bill', 'Cash Memo'),
  f('bill.number', 'Bill number', 'Bill', '183574'),
  f('bill.invoice_no', 'Invoice no (internal)', 'Bill', 'SALE-2026-000123'),
  f('bill.date', 'Date dd/mm/yy', 'Bill', '17/12/26'),
  f('bill.date_long', 'Date dd/mm/yyyy', 'Bill', '17/12/2026'),
  f('bill.time', 'Time', 'Bill', '10:45'),
  f('bill.cashier', 'Billed by (user)', 'Bill', 'ASHA'),
  f('bill.copy', 'Copy mark (DUPLICATE)', 'Bill', 'DUPLICATE COPY'),
  f('bill.payment', 'Payment mode', 'Bill', 'Cash'),
  f('patient.name', 'Patient name', 'Patient', 'Ramesh Patil'),
  f('patient.phone', 'Patient mobile', 'Patient', '9876543210'),
  f('patient.address', 'Patient address', 'Patient', 'Shivaji Nagar, Pune'),
  f('doctor.name', 'Doctor name', 'Patient', 'Dr. S. Kulkarni'),
  f('doctor.reg', 'Doctor reg. no', 'Patient', 'MMC-12345'),
  f('total.gross', 'Amount (gross)', 'Totals', '5,491.45'),
  f('total.discount', 'Less / discount', 'Totals', '54.91'),
  f('total.discount_pct', 'Discount %', 'Totals', '1.00%'),
  f('total.gst', 'Total GST', 'Totals', '593.57'),
  f('total.sgst', 'SGST', 'Totals', '296.78'),
  f('total.cgst', 'CGST', 'Totals', '296.79'),
  f('total.round_off', 'Round off', 'Totals', '-0.45'),
  f('total.net', 'Net amount', 'Totals', '5,491.00'),
  f('total.words', 'Amount in words', 'Totals', 'Rupees Five Thousand Four Hundred Ninety One Only'),
  f('total.saved', 'You saved', 'Totals', '120.00'),
  f('total.items', 'Item count', 'Totals', '5'),
  f('tax.line', 'Tax line (Txbl … SGST … CGST …)', 'Totals', 'Txbl 835.48,2.50% SGST 20.89,2.50% CGST 20.89'),
  f('footer.terms', 'Terms (Settings)', 'Footer', 'Consult Doctor before using Medicine'),
  f('footer.jurisdiction', 'Jurisdiction line', 'Footer', 'Subject to PUNE Jurisdiction'),
];

export const LABEL_FIELDS: readonly CatalogueField[] = [
  f('label.item_name', 'Item name', 'Item', 'Paracip 650 Tablet'),
  f('label.generic', 'Generic', 'Item', 'Paracetamol 650 mg'),
  f('label.mfg', 'Manufacturer', 'Item', 'Sunrise Pharma'),
  f('label.pack', 'Pack', 'Item', '15 T'),
  f('label.rack', 'Rack / shelf', 'Item', 'A-12'),
  f('label.barcode', 'Barcode value', 'Item', 'B0001A7'),
  f('label.batch', 'Batch', 'Batch', 'PC2407'),
  f('label.expiry', 'Expiry (MM/YY)', 'Batch', '09/28'),
  f('label.mrp', 'MRP', 'Price', '32.50'),
  f('label.ptr', 'PTR', 'Price', '24.10'),
  f('label.sale_rate', 'Sale price', 'Price', '30.00'),
  f('label.gst', 'GST %', 'Price', '12%'),
  f('shop.name', 'Shop name', 'Shop', 'SHREE MEDICAL STORES'),
  f('shop.address', 'Shop address', 'Shop', '12 Market Road, Pune'),
  f('shop.phone', 'Phone', 'Shop', '020 4000 1234'),
  f('shop.dl', 'Drug licence', 'Shop', 'MH-PZ1-100001'),
];

export const ITEM_COLUMNS: readonly ItemColumn[] = [
  { key: 'sr', label: 'Sr', width: 7, align: 'right' },
  { key: 'qty', label: 'QNTY', width: 10, align: 'right' },
  { key: 'pack', label: 'Pack', width: 14, align: 'left' },
  { key: 'qty_pack', label: 'Qty x Pack', width: 20, align: 'left' },
  { key: 'name', label: 'PRODUCT DESCRIPTION', width: 55, align: 'left' },
  { key: 'hsn', label: 'HSN', width: 12, align: 'left' },
  { key: 'mfg', label: 'MFG.', width: 11, align: 'left' },
  { key: 'batch', label: 'BATCH-No', width: 20, align: 'left' },
  { key: 'expiry', label: 'ExpDt', width: 11, align: 'left' },
  { key: 'mrp', label: 'MRP', width: 16, align: 'right' },
  { key: 'rate', label: 'MRP/RATE', width: 16, align: 'right' },
  { key: 'disc', label: 'Disc%', width: 10, align: 'right' },
  { key: 'gst', label: 'GST%', width: 10, align: 'right' },
  { key: 'amount', label: 'AMOUNT', width: 18, align: 'right' },
];

export const BARCODE_SYMBOLOGIES: ReadonlyArray<{ id: string; label: string; format: string }> = [
  { id: 'code128', label: 'Code 128', format: 'CODE128' },
  { id: 'code39', label: 'Code 39', format: 'CODE39' },
  { id: 'ean13', label: 'EAN-13', format: 'EAN13' },
  { id: 'ean8', label: 'EAN-8', format: 'EAN8' },
  { id: 'upc', label: 'UPC-A', format: 'UPC' },
];

export interface PagePreset {
  label: string;
  w: number;
  h: number;
  css: string;
}

export const BILL_PAGE_PRESETS: readonly PagePreset[] = [
  { label: 'A4 portrait - half page (202 × 140 mm)', w: 202, h: 140, css: 'A4 portrait' },
  { label: 'A5 landscape (202 × 140 mm)', w: 202, h: 140, css: 'A5 landscape' },
  { label: 'A5 portrait (140 × 202 mm)', w: 140, h: 202, css: 'A5 portrait' },
  { label: 'A4 portrait - full (202 × 287 mm)', w: 202, h: 287, css: 'A4 portrait' },
  { label: 'Dot-matrix 10" × 6" (246 × 144 mm)', w: 246, h: 144, css: '254mm 152mm' },
  { label: 'Thermal 80 mm (72 × 200 mm)', w: 72, h: 200, css: '80mm 210mm' },
];

export const LABEL_PAGE_PRESETS: readonly PagePreset[] = [
  { label: 'Roll 50 × 25 mm', w: 50, h: 25 },
  { label: 'Roll 38 × 25 mm', w: 38, h: 25 },
  { label: 'Roll 50 × 38 mm', w: 50, h: 38 },
  { label: 'Roll 100 × 50 mm (shelf)', w: 100, h: 50 },
  { label: 'Shelf strip 90 × 30 mm', w: 90, h: 30 },
].map((preset) => ({ ...preset, css: `${preset.w}mm ${preset.h}mm` }));

export const SAMPLE_LABEL: Readonly<LabelValues> = Object.freeze({
  item_name: 'Paracip 650 Tablet',
  generic: 'Paracetamol 650 mg',
  mfg: 'Sunrise Pharma',
  pack: '15 T',
  batch_no: 'PC2407',
  expiry: '09/28',
  mrp: 32.5,
  sale_rate: 30,
  ptr: 24.1,
  gst_rate: 12,
  barcode: 'B0001A7',
  rack: 'A-12',
  shop_name: null,
});

let elementCounter = 0;

/** A fresh element id: "e", the time in ms in base 36, and a page-wide counter in base 36. */
export function newElementId(): string {
  const id = `e${Date.now().toString(36)}${elementCounter.toString(36)}`;
  elementCounter += 1;
  return id;
}

/** Catalogue columns with widths scaled to add up to `width` mm, each to 0.1 mm. */
export function fitColumns(keys: readonly string[], width: number): ItemColumn[] {
  const columns = keys
    .map((key) => ITEM_COLUMNS.find((column) => column.key === key))
    .filter((column): column is ItemColumn => column !== undefined);
  const total = columns.reduce((sum, column) => sum + column.width, 0);
  if (total === 0) return [];
  return columns.map((column) => ({ ...column, width: Math.round((column.width / total) * width * 10) / 10 }));
}

/**
 * Lines an item table shows: `maxRows` when set, else as many rows as fit under the
 * heading. The small allowance keeps an exact fit (42 mm at 4.2 mm: 9 rows) from being
 * lost to binary fractions.
 */
export function itemTableRows(boxHeight: number, rowHeight: number, showHeader: boolean, maxRows?: unknown): number {
  const max = toNumber(maxRows);
  if (max > 0) return Math.floor(max);
  const free = boxHeight - (showHeader ? rowHeight : 0);
  return Math.max(1, Math.floor(free / rowHeight + 1e-9));
}

function text(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value);
}

function labelValue(key: string, label: LabelValues): string {
  switch (key) {
    case 'label.item_name':
      return text(label.item_name);
    case 'label.generic':
      return text(label.generic);
    case 'label.mfg':
      return text(label.mfg);
    case 'label.pack':
      return text(label.pack);
    case 'label.expiry':
      return text(label.expiry);
    case 'label.barcode':
      return text(label.barcode);
    case 'label.rack':
      return text(label.rack);
    case 'label.batch':
      return text(label.batch_no);
    case 'label.mrp':
      return label.mrp === null || label.mrp === undefined || label.mrp === '' ? '' : formatNumber(label.mrp);
    case 'label.sale_rate':
      return label.sale_rate === null || label.sale_rate === undefined || label.sale_rate === '' ? '' : formatNumber(label.sale_rate);
    case 'label.ptr':
      return toNumber(label.ptr) === 0 ? '' : formatNumber(label.ptr);
    case 'label.gst':
      return label.gst_rate === null || label.gst_rate === undefined || label.gst_rate === '' ? '' : `${text(label.gst_rate)}%`;
    default:
      return '';
  }
}

function billValue(key: string, ctx: TemplateContext): string {
  const { doc, shop, fmt } = ctx;
  const gstBill = doc.gst_bill !== false;
  switch (key) {
    case 'shop.name':
      return ctx.label?.shop_name ? ctx.label.shop_name : shop.name;
    case 'shop.address':
      return shop.address;
    case 'shop.phone':
      return shop.phone ?? '';
    case 'shop.fssai':
      return shop.fssai ?? '';
    case 'shop.email':
      return shop.email ?? '';
    case 'shop.phones':
      return shop.phones.join(', ');
    case 'shop.dl':
      return shop.dl.join(', ');
    case 'shop.gstin':
      return gstBill ? (shop.gstin ?? '') : '';
    case 'bill.title':
      return billTitle(doc);
    case 'bill.number_caption':
      return numberCaption(doc, fmt).caption;
    case 'bill.number':
      return numberCaption(doc, fmt).value;
    case 'bill.invoice_no':
      return doc.invoice_no;
    case 'bill.date':
      return printDate(doc.bill_date);
    case 'bill.date_long':
      return printDateLong(doc.bill_date);
    case 'bill.time':
      return printTime(doc.created_at);
    case 'bill.cashier':
      return (doc.cashier ?? '').toUpperCase();
    case 'bill.copy':
      return doc.banner ?? '';
    case 'bill.payment':
      return doc.payments.map((p) => humanize(p.mode)).join(' + ');
    case 'patient.name':
      return doc.customer_name ?? '';
    case 'patient.phone':
      return doc.customer_phone ?? '';
    case 'patient.address':
      return doc.customer_address ?? '';
    case 'doctor.name':
      return doc.doctor_name ?? '';
    case 'doctor.reg':
      return doc.doctor_reg ?? '';
    case 'total.gross':
      return formatNumber(doc.gross);
    case 'total.sgst':
      return formatNumber(doc.sgst);
    case 'total.cgst':
      return formatNumber(doc.cgst);
    case 'total.round_off':
      return formatNumber(doc.round_off);
    case 'total.net':
      return formatNumber(doc.net);
    case 'total.gst':
      return formatNumber(round2(doc.cgst + doc.sgst + doc.igst));
    case 'total.discount': {
      const less = round2(doc.item_discount + doc.bill_discount);
      return less === 0 ? '' : formatNumber(less);
    }
    case 'total.discount_pct': {
      const less = round2(doc.item_discount + doc.bill_discount);
      return less === 0 ? '' : `${discountPercent(doc).toFixed(2)}%`;
    }
    case 'total.words':
      return amountInWords(doc.net);
    case 'total.saved':
      return formatNumber(Math.max(0, mrpTotal(doc) - doc.net));
    case 'total.items':
      return String(doc.lines.length);
    case 'tax.line':
      return gstBill ? taxLine(doc) : '';
    case 'footer.terms':
      return fmt.terms ?? '';
    case 'footer.jurisdiction':
      return fmt.jurisdiction ? `Subject to ${fmt.jurisdiction.toUpperCase()} Jurisdiction` : '';
    default:
      return '';
  }
}

/** The text of a catalogue field; in a sample preview an empty value shows its sample. */
export function fieldValue(key: string, ctx: TemplateContext): string {
  const value = key.startsWith('label.') ? (ctx.label ? labelValue(key, ctx.label) : '') : billValue(key, ctx);
  if (value !== '' || !ctx.sample) return value;
  const sample = BILL_FIELDS.find((field) => field.key === key) ?? LABEL_FIELDS.find((field) => field.key === key);
  return sample ? sample.sample : `{${key}}`;
}

const BASE_TEMPLATE = {
  background: null,
  print_background: false,
  background_opacity: 0.5,
  is_default: false,
  options: { offset_x: 0, offset_y: 0, font_family: 'sans' },
} as const;

function el(type: ElementType, x: number, y: number, w: number, h: number, props: Record<string, unknown>): TemplateElement {
  return { id: newElementId(), type, x, y, w, h, props };
}

/** A starting bill template: the boxed bill's look as elements, ready to change. */
export function newBillTemplate(width = 202, height = 140, name = 'My bill format'): PrintTemplate {
  const W = width;
  const H = height;
  const C = W - 8;
  const L = H - 26;
  const x2 = 4 + 0.68 * C;
  const field = (key: string, extra: Record<string, unknown> = {}) => ({ field: key, fontSize: 9, ...extra });
  return {
    kind: 'bill',
    name,
    page_width_mm: W,
    page_height_mm: H,
    page_css: 'A4 portrait',
    ...BASE_TEMPLATE,
    options: { ...BASE_TEMPLATE.options },
    elements: [
      el('rect', 4, 4, C, H - 8, { border: 0.4 }),
      el('field', W - 44, 5, 38, 4, field('bill.title', { fontSize: 7, align: 'right' })),
      el('field', 4, 8, C, 7, field('shop.name', { fontSize: 15, bold: true, align: 'center' })),
      el('field', 4, 15, C, 4, field('shop.address', { fontSize: 8, align: 'center' })),
      el('field', 6, 20, C / 2, 4, field('shop.dl', { fontSize: 8, prefix: 'D.L.Nos. ' })),
      el('field', 4 + C / 2, 20, C / 2 - 2, 4, field('shop.gstin', { fontSize: 8, prefix: 'GSTIN : ', align: 'right' })),
      el('line', 4, 24.5, C, 0, {}),
      el('text', 6, 26, 16, 4.5, { text: 'Patient:', fontSize: 9 }),
      el('field', 22, 26, 0.55 * C, 4.5, field('patient.name', { fontSize: 10, bold: true })),
      el('field', x2, 26, 22, 4.5, field('bill.number_caption', { suffix: ':' })),
      el('field', x2 + 22, 26, 32, 4.5, field('bill.number', { fontSize: 12, bold: true })),
      el('text', 6, 31, 16, 4.5, { text: 'Doctor:', fontSize: 9 }),
      el('field', 22, 31, 0.55 * C, 4.5, field('doctor.name', { bold: true })),
      el('text', x2, 31, 22, 4.5, { text: 'Date :', fontSize: 9 }),
      el('field', x2 + 22, 31, 20, 4.5, field('bill.date', { bold: true })),
      el('field', x2 + 44, 31, 14, 4.5, field('bill.time')),
      el('line', 4, 33.5, C, 0, {}),
      el('items', 4, 34, C, L - 35, {
        fontSize: 8.5,
        rowHeight: 4.2,
        showHeader: true,
        grid: 'none',
        columns: fitColumns(['qty', 'pack', 'name', 'hsn', 'mfg', 'batch', 'expiry', 'rate', 'amount'], C),
      }),
      el('line', 4, L, C, 0, {}),
      el('field', 6, L + 2, 50, 4, field('bill.cashier', { fontSize: 8 })),
      el('field', 6, L + 8, 90, 4.5, field('footer.terms')),
      el('text', 4 + 0.5 * C, L + 8, 25, 4.5, { text: 'R.P.Sign', fontSize: 8 }),
      el('totals', 4 + 0.66 * C, L + 1, 0.33 * C, 15, { fontSize: 10, rows: ['gross', 'discount', 'net'] }),
      el('text', 6, H - 13, 14, 4, { text: 'E.&O.E.', fontSize: 8 }),
      el('field', 20, H - 13, 70, 4, field('footer.jurisdiction', { fontSize: 8 })),
      el('field', 6, H - 8.5, C - 4, 4, field('tax.line', { fontSize: 7 })),
    ],
  };
}

/** A starting label template: shop, item, MRP, batch, expiry and a Code 128 barcode. */
export function newLabelTemplate(width = 50, height = 25, name = 'My label'): PrintTemplate {
  const W = width;
  const H = height;
  const M = 1.5;
  const I = W - 3;
  return {
    kind: 'label',
    name,
    page_width_mm: W,
    page_height_mm: H,
    page_css: `${W}mm ${H}mm`,
    ...BASE_TEMPLATE,
    options: { ...BASE_TEMPLATE.options },
    elements: [
      el('field', M, M, I, 0.14 * H, { field: 'shop.name', fontSize: 6, align: 'center', bold: true }),
      el('field', M, M + 0.15 * H, I, 0.2 * H, { field: 'label.item_name', fontSize: 7.5, bold: true }),
      el('field', M, M + 0.36 * H, I / 2, 0.16 * H, { field: 'label.mrp', fontSize: 7, bold: true, prefix: 'MRP ₹' }),
      el('field', M + I / 2, M + 0.36 * H, I / 2, 0.16 * H, { field: 'label.batch', fontSize: 6, prefix: 'B: ', align: 'right' }),
      el('field', M + I / 2, M + 0.5 * H, I / 2, 0.14 * H, { field: 'label.expiry', fontSize: 6, prefix: 'Exp: ', align: 'right' }),
      el('barcode', M, M + 0.52 * H, 0.6 * I, 0.4 * H, { field: 'label.barcode', symbology: 'code128' }),
    ],
  };
}
