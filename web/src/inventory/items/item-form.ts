// The item form's schema and the pure rules between a stored item, the form's values and the
// body the Shop Server is sent.
import { DOSAGE_FORMS, GST_RATES, ITEM_DEFAULTS, SCHEDULES } from '../../core/records';
import { recordToValues, type FormField, type FormRecord, type FormFieldOption, type FormValues } from '../../kit';

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export const DOSAGE_FORM_OPTIONS: FormFieldOption[] = [
  { value: '', label: '-' },
  ...DOSAGE_FORMS.map((form) => ({ value: form, label: capitalised(form) })),
];
export const SCHEDULE_OPTIONS: FormFieldOption[] = [{ value: '', label: '-' }, ...SCHEDULES.map((s) => ({ value: s, label: s }))];
export const GST_OPTIONS: FormFieldOption[] = GST_RATES.map((rate) => ({ value: String(rate), label: `${rate}%` }));

const money = (key: string, label: string): FormField => ({ key, label, type: 'money', section: 'Pricing', step: 0.01 });
const stock = (key: string, label: string, extra: Partial<FormField> = {}): FormField => ({
  key,
  label,
  type: 'number',
  section: 'Stock / Location',
  ...extra,
});
const flag = (key: string, label: string, on: boolean): FormField => ({
  key,
  label,
  type: 'checkbox',
  section: 'Flags',
  default: on,
});

export const ITEM_FIELDS: readonly FormField[] = [
  { key: 'name', label: 'Item name', section: 'Basic', required: true, span: 2 },
  { key: 'code', label: 'Code', section: 'Basic' },
  { key: 'sku', label: 'SKU', section: 'Basic' },
  { key: 'barcode', label: 'Barcode', section: 'Basic' },
  { key: 'brand', label: 'Brand', section: 'Basic' },
  {
    key: 'manufacturer_id',
    label: 'Manufacturer',
    section: 'Basic',
    type: 'lookup',
    lookup: { path: '/manufacturers', labelFrom: 'manufacturer' },
    span: 2,
  },
  { key: 'category_id', label: 'Category', section: 'Basic', type: 'lookup', lookup: { path: '/categories', labelFrom: 'category' } },
  { key: 'dosage_form', label: 'Dosage form', section: 'Basic', type: 'select', options: DOSAGE_FORM_OPTIONS },
  { key: 'pack_size', label: 'Pack size', section: 'Basic', placeholder: '10 TAB / 100ML' },
  { key: 'unit', label: 'Unit', section: 'Basic', default: ITEM_DEFAULTS.unit },
  {
    key: 'conversion_factor',
    label: 'Loose units / pack',
    section: 'Basic',
    type: 'number',
    default: ITEM_DEFAULTS.conversion_factor,
    step: 1,
  },
  { key: 'generic_id', label: 'Generic', section: 'Composition', type: 'lookup', lookup: { path: '/generics', labelFrom: 'generic' } },
  { key: 'composition', label: 'Composition', section: 'Composition', span: 3, placeholder: 'Paracetamol 650mg' },
  { key: 'strength', label: 'Strength', section: 'Composition', placeholder: '650mg' },
  money('mrp', 'MRP'),
  money('ptr', 'PTR'),
  money('pts', 'PTS'),
  money('purchase_rate', 'Purchase rate'),
  money('sale_rate', 'Sale rate'),
  money('wholesale_rate', 'Wholesale rate'),
  money('special_rate', 'Special rate'),
  money('min_sale_rate', 'Min sale rate'),
  {
    key: 'max_discount_percent',
    label: 'Max discount %',
    section: 'Pricing',
    type: 'number',
    default: ITEM_DEFAULTS.max_discount_percent,
    step: 0.01,
  },
  { key: 'tax_id', label: 'Tax', section: 'Tax', type: 'lookup', lookup: { path: '/taxes', labelFrom: 'tax' } },
  {
    key: 'gst_rate',
    label: 'GST %',
    section: 'Tax',
    type: 'select',
    options: GST_OPTIONS,
    default: String(ITEM_DEFAULTS.gst_rate),
    required: true,
  },
  { key: 'hsn_code', label: 'HSN code', section: 'Tax' },
  { key: 'tax_inclusive', label: 'Rates include GST', section: 'Tax', type: 'checkbox', default: ITEM_DEFAULTS.tax_inclusive },
  stock('min_stock', 'Min stock'),
  stock('max_stock', 'Max stock'),
  stock('reorder_level', 'Reorder level'),
  stock('expiry_alert_days', 'Expiry alert (days)', { default: ITEM_DEFAULTS.expiry_alert_days, step: 1 }),
  { key: 'rack', label: 'Rack', section: 'Stock / Location' },
  { key: 'shelf', label: 'Shelf', section: 'Stock / Location' },
  { key: 'box', label: 'Box', section: 'Stock / Location' },
  { key: 'schedule', label: 'Schedule', section: 'Flags', type: 'select', options: SCHEDULE_OPTIONS },
  flag('is_narcotic', 'Narcotic (NDPS)', false),
  flag('prescription_required', 'Prescription required', false),
  flag('batch_tracking', 'Batch tracking', ITEM_DEFAULTS.batch_tracking),
  flag('expiry_tracking', 'Expiry tracking', ITEM_DEFAULTS.expiry_tracking),
  flag('is_active', 'Active', ITEM_DEFAULTS.is_active),
];

const blank = (value: unknown) => value === '' || value === null || value === undefined;

/** A rate as the text of its number: 12.00 and "12.00" give "12"; an empty or unreadable rate gives "". */
export function rateText(value: unknown): string {
  if (blank(value)) return '';
  const n = Number(value);
  return Number.isFinite(n) ? String(n) : '';
}

/** The form's values of a stored item (or of a new one): the GST rate as the text of its number. */
export function itemFormValues(fields: readonly FormField[], item?: FormRecord | null): FormValues {
  const values = recordToValues(fields, item);
  if (!blank(values.gst_rate)) values.gst_rate = rateText(values.gst_rate) || values.gst_rate;
  return values;
}

/** The GST choices for a value: the usual rates, and the value itself at the end when it is none of them. */
export function gstOptions(value: unknown): FormFieldOption[] {
  const text = rateText(value);
  if (!text || GST_OPTIONS.some((o) => o.value === text)) return GST_OPTIONS;
  return [...GST_OPTIONS, { value: text, label: `${text}%` }];
}

/** The schema with the GST select offering the value being edited. */
export function itemFieldsFor(values: FormValues, fields: readonly FormField[] = ITEM_FIELDS): FormField[] {
  return fields.map((f) => (f.key === 'gst_rate' ? { ...f, options: gstOptions(values.gst_rate) } : f));
}

export interface TaxChoice {
  id: number | string;
  name?: string | null;
  rate?: number | string | null;
}

/** Choosing a tax: a tax of the loaded list sets the GST rate to its rate; clearing it keeps the rate. */
export function applyTaxChoice(values: FormValues, taxId: unknown, taxes: readonly TaxChoice[]): FormValues {
  const next = { ...values, tax_id: taxId };
  if (blank(taxId)) return next;
  const tax = taxes.find((t) => String(t.id) === String(taxId));
  const rate = tax ? rateText(tax.rate) : '';
  return rate ? { ...next, gst_rate: rate } : next;
}

/**
 * The body of a save: number and money fields as numbers only when filled (an empty one is left
 * out, so a partial update keeps the stored value), checkboxes true or false, the GST rate as a
 * number (0 when empty), every other field as its value or null.
 */
export function itemRequestBody(fields: readonly FormField[], values: FormValues): FormRecord {
  const body: FormRecord = {};
  for (const field of fields) {
    const value = values[field.key];
    const type = field.type ?? 'text';
    if (field.key === 'gst_rate') body.gst_rate = blank(value) ? 0 : Number(value);
    else if (type === 'number' || type === 'money') {
      if (!blank(value) && !(typeof value === 'string' && value.trim() === '')) body[field.key] = Number(value);
    } else if (type === 'checkbox') body[field.key] = value === true || value === 'true' || value === 1 || value === '1';
    else body[field.key] = blank(value) ? null : value;
  }
  return body;
}
