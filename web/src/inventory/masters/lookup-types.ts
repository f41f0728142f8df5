// The nineteen small masters, kept by the Shop Server under /lookups/{type}.
import type { Column, FormField, MasterRow } from '../../kit';

export interface LookupType {
  type: string;
  label: string;
  codeLabel?: string;
  nameLabel?: string;
  extra?: FormField[];
}

const discount: FormField = { key: 'discount_percent', label: 'Discount %', type: 'number', step: 0.01 };
const phone: FormField = { key: 'phone', label: 'Phone', type: 'tel' };

export const LOOKUP_TYPES: readonly LookupType[] = [
  { type: 'state', label: 'State Master', codeLabel: 'GST state code', nameLabel: 'State' },
  { type: 'discount_category', label: 'Discount Category Master', extra: [discount] },
  { type: 'patient_category', label: 'Patient Category Master', extra: [discount] },
  { type: 'message', label: 'Message master', nameLabel: 'Message' },
  {
    type: 'schedule',
    label: 'Schedule Master',
    nameLabel: 'Schedule',
    extra: [{ key: 'warning', label: 'Warning printed on bill', type: 'textarea', span: 4 }],
  },
  { type: 'narration', label: 'Narration Master', nameLabel: 'Narration' },
  { type: 'digital_payment_mode', label: 'Digital Payment Mode', nameLabel: 'Mode' },
  { type: 'delivery_man', label: 'Delivery Man', extra: [phone] },
  { type: 'area', label: 'Area Master', nameLabel: 'Area' },
  { type: 'route', label: 'Route Master', nameLabel: 'Route' },
  { type: 'salesman', label: 'Salesman / Representative (M.R.)', extra: [phone] },
  { type: 'reason', label: 'Reason Master', nameLabel: 'Reason' },
  { type: 'sale_type', label: 'Sale Type', nameLabel: 'Sale type' },
  { type: 'customer_category', label: 'Customer Category', extra: [discount] },
  { type: 'specialization', label: 'Specialization', nameLabel: 'Specialization' },
  { type: 'packing_type', label: 'Packing Type', nameLabel: 'Packing' },
  { type: 'item_group', label: 'Item Group', nameLabel: 'Group' },
  { type: 'store_room', label: 'Store Room / Godown', nameLabel: 'Store room' },
  { type: 'country', label: 'Country Master', nameLabel: 'Country' },
];

/**
 * The type a tab parameter asks for. Only the nineteen keys are accepted: the type becomes part
 * of a request path, so any other text ("../items") falls back to the first type.
 */
export function lookupTypeOf(param: unknown): LookupType {
  return LOOKUP_TYPES.find((t) => t.type === param) ?? LOOKUP_TYPES[0];
}

/** The label without a final " Master" or " master": the sub-tab and the entity word. */
export function shortLabel(label: string): string {
  return label.replace(/ [Mm]aster$/, '');
}

/** The list path of a type, its one segment encoded. */
export function lookupPath(t: LookupType): string {
  return `/lookups/${encodeURIComponent(t.type)}`;
}

const longText = (t: LookupType) => t.type === 'message' || t.type === 'narration';

export function lookupFields(t: LookupType): FormField[] {
  return [
    { key: 'code', label: t.codeLabel ?? 'Code' },
    {
      key: 'name',
      label: t.nameLabel ?? 'Name',
      required: true,
      ...(longText(t) ? { type: 'textarea' as const, span: 4 as const } : { span: 2 as const }),
    },
    ...(t.extra ?? []),
    { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  ];
}

/** Code, name, the extra fields other than text areas, then the text areas; "Status" is added by the screen. */
export function lookupColumns(t: LookupType): Column<MasterRow>[] {
  const extra = t.extra ?? [];
  const column = (f: FormField): Column<MasterRow> => ({
    key: f.key,
    label: f.label,
    ...(f.type === 'number' ? { type: 'number' as const } : {}),
  });
  return [
    { key: 'code', label: t.codeLabel ?? 'Code', width: 90 },
    { key: 'name', label: t.nameLabel ?? 'Name', sortable: true },
    ...extra.filter((f) => f.type !== 'textarea').map(column),
    ...extra.filter((f) => f.type === 'textarea').map(column),
  ];
}
