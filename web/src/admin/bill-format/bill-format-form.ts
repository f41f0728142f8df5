// The bill format screen's form state and the requests its Save sends, kept apart from the
// screen so the save rules read (and test) as plain functions.
import { BILL_FORMAT_DEFAULTS, resolveBillFormat, type BillFormatSettings } from '../../print';

export const GST_RATES = [0, 5, 12, 18, 28] as const;

export type BillKindChoice = 'gst' | 'normal';
export type ResetRule = 'never' | 'financial_year';

/** The number series as the form holds it: texts, as typed. */
export interface SeriesFields {
  next: string;
  digits: string;
  prefix: string;
}

export interface BillFormatForm {
  format: BillFormatSettings;
  /** "Minimum rows" as typed; read as a number on save. */
  minRows: string;
  gstRate: string;
  layout: string;
  kind: BillKindChoice;
  series: SeriesFields;
  reset: ResetRule;
}

export const EMPTY_SERIES: SeriesFields = Object.freeze({ next: '', digits: '6', prefix: '' });

/** The form as the screen opens it, from the session's company settings. */
export function initialForm(settings: Record<string, unknown> | null | undefined): BillFormatForm {
  const format = resolveBillFormat(settings);
  const rate = settings?.default_gst_rate;
  const layout = settings?.invoice_layout;
  return {
    format,
    minRows: String(format.min_rows ?? ''),
    gstRate: rate === null || rate === undefined || rate === '' ? '5' : String(rate),
    layout: typeof layout === 'string' && layout !== '' ? layout : 'bill',
    kind: settings?.bill_print_type === 'normal' ? 'normal' : 'gst',
    series: { ...EMPTY_SERIES },
    reset: settings?.bill_no_reset === 'financial_year' ? 'financial_year' : 'never',
  };
}

/** The series fields from a `GET /settings/bill-number` answer. */
export function seriesFromServer(data: Record<string, unknown> | null | undefined): SeriesFields {
  const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));
  return { next: text(data?.next), digits: text(data?.digits) || '6', prefix: text(data?.prefix) };
}

/** A whole number from typed text, or the fallback for empty or invalid text. */
function wholeNumber(text: string, fallback: number): number {
  const trimmed = text.trim();
  if (!/^-?\d+$/.test(trimmed)) return fallback;
  return Number(trimmed);
}

/** "Minimum rows": 0 to 40; an empty or invalid entry is 0. */
export function minRowsValue(text: string): number {
  const n = wholeNumber(text, 0);
  return Math.min(40, Math.max(0, n));
}

/** The hint under the number fields: the prefix and the next number padded to the digits. */
export function nextBillHint(series: SeriesFields): string {
  const next = wholeNumber(series.next, 0) || 1;
  const digits = Math.min(12, wholeNumber(series.digits, 0) || 6);
  return `Next bill: ${series.prefix}${String(next).padStart(digits, '0')}`;
}

/** The bill format as it is stored: the form's keys with "Minimum rows" read as a number. */
export function storedFormat(form: BillFormatForm): BillFormatSettings {
  return { ...form.format, min_rows: minRowsValue(form.minRows) };
}

/** The body of `PUT /company`. */
export function companyBody(form: BillFormatForm) {
  const format = storedFormat(form);
  const rate = Number(form.gstRate);
  return {
    settings: {
      bill_format: format,
      bill_number_label: format.number_label,
      default_gst_rate: form.gstRate.trim() !== '' && Number.isFinite(rate) ? rate : 0,
      invoice_layout: form.layout,
      bill_print_type: form.kind,
      bill_no_digits: wholeNumber(form.series.digits, 0) || 6,
      bill_no_prefix: form.series.prefix,
      bill_no_reset: form.reset,
    },
  };
}

/**
 * The body of `POST /settings/bill-number`, or null when nothing is to be sent: the series
 * was never loaded, or its next number, digits and prefix are what was loaded.
 */
export function seriesBody(form: BillFormatForm, loaded: SeriesFields | null) {
  if (!loaded) return null;
  const { next, digits, prefix } = form.series;
  if (next === loaded.next && digits === loaded.digits && prefix === loaded.prefix) return null;
  const number = (text: string) => (text.trim() === '' ? Number.NaN : Number(text.trim()));
  // An empty or non-numeric entry goes out as null, so the server names the field.
  const asJson = (n: number) => (Number.isFinite(n) ? n : null);
  return { next: asJson(number(next)), digits: asJson(number(digits)), prefix: prefix === '' ? null : prefix };
}

/** Every key back to its default, keeping the logo (and so showing it again). */
export function resetFormat(format: BillFormatSettings): BillFormatSettings {
  return { ...BILL_FORMAT_DEFAULTS, logo: format.logo };
}
