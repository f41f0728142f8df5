// The company's bill format (settings key `bill_format`): theme, page, number caption,
// columns, texts and branding; the page boxes of the themes; the sample bill of previews;
// and the checks that keep stored page sizes, images and colours harmless on the page.
import { toNumber } from '../core/money';
import { COMPANY_SETTINGS_DEFAULTS } from '../core/records';
import type { PrintDoc } from './print-doc';

export type BillThemeId = 'modern' | 'samarth_classic' | 'dot_matrix' | 'branded' | 'sales_invoice' | 'custom';
export type BillPageId = 'a4_half' | 'a5_portrait' | 'a5_landscape' | 'a4_full' | 'dot_matrix_10x6';
export type NumberLabel = 'cash_memo' | 'bill_no' | 'invoice_no';

export interface BillFormatSettings {
  theme: BillThemeId;
  page: BillPageId;
  number_label: NumberLabel | string;
  template_id: number | null;
  show_hsn: boolean;
  show_mfg: boolean;
  show_batch: boolean;
  show_expiry: boolean;
  show_gst_column: boolean;
  show_disc_column: boolean;
  show_time: boolean;
  show_cashier: boolean;
  show_savings: boolean;
  show_amount_words: boolean;
  show_tax_line: boolean;
  show_logo: boolean;
  show_watermark: boolean;
  tagline: string;
  phones: string;
  jurisdiction: string;
  terms: string;
  side_left: string;
  side_right: string;
  signature_label: string;
  accent: string;
  logo: string | null;
  min_rows: number;
  font_scale: number;
}

/** The shared defaults of the settings object (config/company-settings.json). */
export const BILL_FORMAT_DEFAULTS: Readonly<BillFormatSettings> = Object.freeze({
  ...(COMPANY_SETTINGS_DEFAULTS.bill_format as BillFormatSettings),
});

export const DEFAULT_ACCENT = BILL_FORMAT_DEFAULTS.accent;

export interface BillTheme {
  id: BillThemeId;
  label: string;
  note: string;
}

export const BILL_THEMES: readonly BillTheme[] = [
  {
    id: 'modern',
    label: 'Chemist bill (recommended)',
    note:
      'The clear Quillmere chemist bill: shop header with D.L. nos & GSTIN, patient / doctor, Qty · Pack · Product · Mfg · Batch · Exp · MRP · Amount, GST breakup, amount in words',
  },
  {
    id: 'samarth_classic',
    label: 'SM - boxed',
    note: 'SM boxed bill: QNTY × pack, HSN, MFG, Batch, ExpDt, MRP/Rate · Amount / Less / Net · tax line',
  },
  {
    id: 'dot_matrix',
    label: 'SM - dot-matrix',
    note: 'SM plain bill: no boxes, dashed rules, HSN · Qnty · Mfg · Batch · ExpDt · Rate · Value, DL nos + GSTIN in the footer',
  },
  { id: 'branded', label: 'Branded / pre-printed', note: 'Logo, big phone numbers, colour band, side notes, watermark, FSSAI' },
  {
    id: 'sales_invoice',
    label: 'Sales invoice (tabular)',
    note: 'Sr, Qty, Pack, Product, Batch, Exp, MRP, Rate, Disc %, Amount · MRP total, discount, grand total, amount in words',
  },
  {
    id: 'custom',
    label: 'Custom (Bill Designer)',
    note: 'Your own layout drawn in the Bill Designer, also over a photo of your pre-printed bill',
  },
];

export interface BillPage {
  id: BillPageId;
  label: string;
  /** The page size given to the print dialog. */
  css: string;
  /** The bill's box on that page, in mm. */
  w: number;
  h: number;
}

export const BILL_PAGES: readonly BillPage[] = [
  { id: 'a4_half', label: 'A4 portrait - half page', css: 'A4 portrait', w: 202, h: 140 },
  { id: 'a5_portrait', label: 'A5 portrait', css: 'A5 portrait', w: 140, h: 202 },
  { id: 'a5_landscape', label: 'A5 landscape', css: 'A5 landscape', w: 202, h: 140 },
  { id: 'a4_full', label: 'A4 portrait - full page', css: 'A4 portrait', w: 202, h: 287 },
  { id: 'dot_matrix_10x6', label: 'Dot-matrix continuous 10" × 6"', css: '254mm 152mm', w: 246, h: 144 },
];

export function billPage(id: string): BillPage {
  return BILL_PAGES.find((page) => page.id === id) ?? BILL_PAGES[0];
}

const THEME_IDS = new Set<string>(BILL_THEMES.map((theme) => theme.id));
const PAGE_IDS = new Set<string>(BILL_PAGES.map((page) => page.id));

/** The defaults overlaid key by key with the stored `bill_format`; unknown theme or page fall back. */
export function resolveBillFormat(settings: Record<string, unknown> | null | undefined): BillFormatSettings {
  const result: BillFormatSettings = { ...BILL_FORMAT_DEFAULTS };
  const stored = settings?.bill_format;
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    const given = stored as Record<string, unknown>;
    const target = result as unknown as Record<string, unknown>;
    for (const key of Object.keys(BILL_FORMAT_DEFAULTS)) {
      if (key in given && given[key] !== undefined) target[key] = given[key];
    }
  }
  if (!THEME_IDS.has(result.theme)) result.theme = 'modern';
  if (!PAGE_IDS.has(result.page)) result.page = 'a4_half';
  return result;
}

// ---- Values that reach the style sheet or an image address ----

const NAMED_PAGE = /^(A3|A4|A5|letter|legal)( (portrait|landscape))?$/i;
const MM_PAGE = /^\d{1,4}(\.\d{1,2})?mm \d{1,4}(\.\d{1,2})?mm$/;
const DATA_IMAGE = /^data:image\/(png|jpeg|webp);base64,(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

/** A page size that can go into `@page { size: … }` as it is: a named size or "{n}mm {n}mm". */
export function isSafePageCss(css: unknown): css is string {
  return typeof css === 'string' && (NAMED_PAGE.test(css) || MM_PAGE.test(css));
}

/** An image as a PNG, JPEG or WebP data URL, else null (never an outside address). */
export function safeImageUrl(src: unknown): string | null {
  return typeof src === 'string' && src.length > 'data:image/png;base64,'.length && DATA_IMAGE.test(src) ? src : null;
}

/** The accent colour as "#rrggbb", else the default green. */
export function safeAccent(colour: unknown): string {
  return typeof colour === 'string' && HEX_COLOUR.test(colour) ? colour : DEFAULT_ACCENT;
}

/** A length in mm for a page size: finite and above 0, else the fallback. */
function pageMm(value: unknown, fallback: number): number {
  const n = toNumber(value);
  return Number.isFinite(n) && n > 0 && n < 10_000 ? Math.round(n * 100) / 100 : fallback;
}

/** The page of a template: its own page size when that is safe, else its width and height in mm. */
export function templatePageCss(template: { page_css?: unknown; page_width_mm?: unknown; page_height_mm?: unknown }): string {
  if (isSafePageCss(template.page_css)) return template.page_css;
  return `${pageMm(template.page_width_mm, 202)}mm ${pageMm(template.page_height_mm, 140)}mm`;
}

/** The page size given to the print dialog for a bill format (and its template for "custom"). */
export function billPageCss(
  format: Pick<BillFormatSettings, 'theme' | 'page'>,
  template?: { page_css?: unknown; page_width_mm?: unknown; page_height_mm?: unknown } | null,
): string {
  if (format.theme === 'custom' && template) return templatePageCss(template);
  return billPage(format.page).css;
}

// ---- The sample bill ----

function sampleLine(
  name: string,
  pack: string,
  mfr: string,
  batch: string,
  expiry: string,
  quantity: number,
  mrp: number,
  gst: number,
): PrintDoc['lines'][number] {
  const amount = Math.round(quantity * mrp * 100) / 100;
  const taxable = Math.round((amount / (1 + gst / 100)) * 100) / 100;
  return {
    name,
    pack,
    mfr,
    batch_no: batch,
    expiry,
    hsn: '3004',
    quantity,
    mrp,
    rate: mrp,
    discount_percent: 0,
    gst_rate: gst,
    taxable,
    tax: Math.round((amount - taxable) * 100) / 100,
    amount,
  };
}

function isoToday(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/**
 * A fixed bill for previews and test prints. Its totals are fixed figures of a real bill
 * and are not the sums of the sample lines.
 */
export const SAMPLE_BILL: PrintDoc = Object.freeze({
  title: 'TAX INVOICE',
  gst_bill: true,
  banner: null,
  invoice_no: 'SALE-2026-000123',
  bill_no: '183574',
  bill_date: isoToday(),
  created_at: new Date().toISOString(),
  cashier: 'Asha',
  customer_name: 'Ramesh Patil',
  customer_phone: '9876543210',
  doctor_name: 'Dr. S. Kulkarni',
  doctor_reg: null,
  lines: [
    sampleLine('Paracip 650 Tablet', '15 T', 'Sunrise Pharma', 'PC2407', '2027-08-31', 2, 33.5, 12),
    sampleLine('Amoxil 500 Capsule', '10 C', 'Medigen Labs', 'AM5118', '2027-03-31', 3, 98.4, 12),
    sampleLine('Glucomet SR 1000', '15 T', 'Carewell', 'GL0921', '2028-01-31', 4, 185.0, 12),
    sampleLine('Cotton Roll 100g', '1 N', 'Surgicare', 'CR3310', '2029-06-30', 5, 62.0, 5),
    sampleLine('Protein Powder 200g', '1 N', 'Nutrilife', 'NP0077', '2027-11-30', 6, 610.0, 12),
  ],
  gross: 5491.45,
  item_discount: 0,
  bill_discount: 0,
  taxable: 4897.88,
  cgst: 296.79,
  sgst: 296.78,
  igst: 0,
  round_off: -0.45,
  net: 5491,
  paid: 5491,
  balance: 0,
  payments: [{ mode: 'cash', amount: 5491, reference: null }],
  gst: [
    { rate: 5, taxable: 835.48, cgst: 20.89, sgst: 20.89, igst: 0 },
    { rate: 12, taxable: 4062.4, cgst: 243.74, sgst: 243.74, igst: 0 },
  ],
}) as PrintDoc;

// ---- Logo upload ----

/** The size that fits the longer side into `max` px, never enlarged, rounded to whole pixels. */
export function scaledImageSize(width: number, height: number, max: number): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** An image file as a data URL, scaled down so that its longer side is at most `max` px. */
export async function fileToDataUrl(file: Blob, max: number, type = 'image/png'): Promise<string> {
  if (!file.type.startsWith('image/')) throw new Error('Not an image');
  const url = URL.createObjectURL(file);
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('Not an image'));
      img.src = url;
    });
    const size = scaledImageSize(image.naturalWidth || image.width, image.naturalHeight || image.height, max);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Not an image');
    context.drawImage(image, 0, 0, size.width, size.height);
    return canvas.toDataURL(type, 0.85);
  } finally {
    URL.revokeObjectURL(url);
  }
}
