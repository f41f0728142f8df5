// The Settings screen's form: the settings object turned into texts and switches, the form
// turned back into settings values, the Advanced JSON box, and the keys a save sends (only the
// changed ones, so keys saved meanwhile by another screen are not put back).
import { COMPANY_SETTINGS_DEFAULTS, type CompanySettings } from '../../core/records';

export const SETTINGS_FORM_KEYS = [
  'invoice_prefix',
  'invoice_footer',
  'invoice_layout',
  'show_gst_summary',
  'flagship_enabled',
  'bill_print_type',
  'printer_paper_width',
  'auto_print_after_save',
  'copies',
  'default_fefo',
  'stock_strategy',
  'expiry_buckets',
  'near_expiry_days',
  'default_sale_type',
  'round_off',
  'max_discount_percent',
  'loyalty_enabled',
  'loyalty_amount_per_point',
  'loyalty_point_value',
] as const;

export type SettingsFormKey = (typeof SETTINGS_FORM_KEYS)[number];

const SWITCHES = [
  'show_gst_summary',
  'flagship_enabled',
  'auto_print_after_save',
  'default_fefo',
  'round_off',
  'loyalty_enabled',
] as const;
type SwitchKey = (typeof SWITCHES)[number];
type TextKey = Exclude<SettingsFormKey, SwitchKey | 'stock_strategy'>;

export type SettingsForm = { [K in SwitchKey]: boolean } & { [K in TextKey]: string };

export const BUCKET_ERROR = 'Expiry buckets must be whole numbers of days (1–3650).';
export const BUCKET_COUNT_ERROR = 'At most 8 expiry buckets.';
export const ADVANCED_ERROR = 'Advanced settings must be a valid JSON object.';

function asText(value: unknown, fallback: string): string {
  if (value === undefined || value === null) return fallback;
  return typeof value === 'string' ? value : String(value);
}

function defaultText(key: TextKey): string {
  const value = COMPANY_SETTINGS_DEFAULTS[key];
  if (Array.isArray(value)) return value.join(', ');
  return asText(value, '');
}

function asSwitch(settings: CompanySettings, key: SwitchKey): boolean {
  const value = settings[key];
  if (typeof value === 'boolean') return value;
  if (key === 'default_fefo') return settings.stock_strategy !== 'fifo';
  return COMPANY_SETTINGS_DEFAULTS[key] === true;
}

/** The form of the stored settings, defaults for what is absent. */
export function settingsToForm(settings: CompanySettings | null | undefined): SettingsForm {
  const s = settings ?? {};
  const form = {} as Record<string, string | boolean>;
  for (const key of SWITCHES) form[key] = asSwitch(s, key);
  for (const key of SETTINGS_FORM_KEYS) {
    if (key === 'stock_strategy' || (SWITCHES as readonly string[]).includes(key)) continue;
    const k = key as TextKey;
    if (k === 'expiry_buckets') form[k] = Array.isArray(s[k]) ? (s[k] as unknown[]).join(', ') : defaultText(k);
    else form[k] = asText(s[k], defaultText(k));
  }
  return form as SettingsForm;
}

/** The JSON text (2 blanks) of every key the form does not cover; "{}" when none is left. */
export function advancedSettingsText(settings: CompanySettings | null | undefined): string {
  const rest: CompanySettings = {};
  for (const [key, value] of Object.entries(settings ?? {}))
    if (!(SETTINGS_FORM_KEYS as readonly string[]).includes(key)) rest[key] = value;
  return Object.keys(rest).length ? JSON.stringify(rest, null, 2) : '{}';
}

export type Converted = { ok: true; settings: CompanySettings } | { ok: false; field: 'expiry_buckets'; error: string };

function numberOr(text: string, fallback: number): number {
  const n = Number(text.trim());
  return text.trim() === '' || !Number.isFinite(n) ? fallback : n;
}

function numberOrNull(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : null;
}

/** The settings values of the form, or the expiry buckets' error. */
export function formToSettings(form: SettingsForm): Converted {
  const pieces = form.expiry_buckets.split(/[\s,]+/).filter((p) => p !== '');
  const numbers = pieces.map(Number);
  if (numbers.some((n) => !Number.isInteger(n) || n < 1 || n > 3650))
    return { ok: false, field: 'expiry_buckets', error: BUCKET_ERROR };
  if (numbers.length > 8) return { ok: false, field: 'expiry_buckets', error: BUCKET_COUNT_ERROR };
  const copies = numberOr(form.copies, 1) || 1;
  const perPoint = numberOr(form.loyalty_amount_per_point, 100) || 100;
  return {
    ok: true,
    settings: {
      invoice_prefix: form.invoice_prefix.trim(),
      invoice_footer: form.invoice_footer,
      invoice_layout: form.invoice_layout,
      bill_print_type: form.bill_print_type,
      default_sale_type: form.default_sale_type,
      show_gst_summary: form.show_gst_summary,
      flagship_enabled: form.flagship_enabled,
      auto_print_after_save: form.auto_print_after_save,
      default_fefo: form.default_fefo,
      round_off: form.round_off,
      loyalty_enabled: form.loyalty_enabled,
      printer_paper_width: Number(form.printer_paper_width) === 58 ? 58 : 80,
      copies: Math.min(5, Math.max(1, Math.round(copies))),
      stock_strategy: form.default_fefo ? 'fefo' : 'fifo',
      expiry_buckets: [...new Set(numbers)].sort((a, b) => a - b),
      near_expiry_days: numberOrNull(form.near_expiry_days),
      max_discount_percent: numberOrNull(form.max_discount_percent),
      loyalty_amount_per_point: Math.max(1, perPoint),
      loyalty_point_value: Math.max(0, numberOr(form.loyalty_point_value, 0)),
    },
  };
}

/** The Advanced JSON box as an object: blank is {}, anything but an object is refused. */
export function parseAdvanced(text: string): CompanySettings | null {
  if (text.trim() === '') return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as CompanySettings) : null;
  } catch {
    return null;
  }
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The keys a save sends: a form key whose value differs from the baseline form's, a box key
 * whose JSON differs from the baseline box's (a removed key sends nothing), and
 * `stock_strategy` with `default_fefo`. A form key typed in the box goes with the form's value.
 */
export function changedSettings(
  baseline: CompanySettings,
  current: CompanySettings,
  baselineBox: CompanySettings,
  box: CompanySettings,
): CompanySettings {
  const out: CompanySettings = {};
  for (const [key, value] of Object.entries(box)) if (!same(value, baselineBox[key])) out[key] = value;
  for (const [key, value] of Object.entries(current)) {
    if (!same(value, baseline[key]) || key in out) out[key] = value;
  }
  if ('default_fefo' in out || 'stock_strategy' in out) {
    out.default_fefo = current.default_fefo;
    out.stock_strategy = current.stock_strategy;
  }
  return out;
}
