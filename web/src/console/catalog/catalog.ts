// The master catalogue's kinds, the actions an entry offers and the body of a new entry.

export const CATALOG_KINDS = [
  { key: 'items', label: 'Medicines', singular: 'medicine' },
  { key: 'manufacturer', label: 'Companies', singular: 'company' },
  { key: 'supplier', label: 'Suppliers', singular: 'supplier' },
  { key: 'category', label: 'Categories', singular: 'category' },
] as const;

export type CatalogKind = (typeof CATALOG_KINDS)[number]['key'];
export type CatalogStatus = 'pending' | 'approved' | 'rejected';

export const STATUS_TONE: Readonly<Record<string, 'yellow' | 'green' | 'red'>> = {
  pending: 'yellow',
  approved: 'green',
  rejected: 'red',
};

export interface CatalogEntry {
  id: number;
  name: string;
  status: CatalogStatus | string;
  source?: string | null;
  submitted_company?: { name?: string | null } | null;
  created_at?: string | null;
  manufacturer?: string | null;
  pack?: string | null;
  composition?: string | null;
  mrp?: number | string | null;
  is_default?: boolean;
  code?: string | null;
  data?: { max_discount?: number | null; address?: string | null; phone?: string | null; gstin?: string | null } | null;
}

export type CatalogStats = Partial<Record<CatalogKind, { total?: number; pending?: number }>>;

export type EntryAction = 'approve' | 'reject' | 'remove';

/** Approve what is not approved yet, reject what waits, remove anything. */
export function entryActions(entry: Pick<CatalogEntry, 'status'>): EntryAction[] {
  const out: EntryAction[] = [];
  if (entry.status !== 'approved') out.push('approve');
  if (entry.status === 'pending') out.push('reject');
  out.push('remove');
  return out;
}

/** "Shop: {company}" for a shop's submission, else the catalogue's own source. */
export function sourceText(entry: Pick<CatalogEntry, 'source' | 'submitted_company'>): string {
  if (entry.source === 'shop') return `Shop: ${entry.submitted_company?.name || '?'}`;
  return entry.source ?? '';
}

/** The form of the add dialog: every input is text. */
export interface AddForm {
  name: string;
  manufacturer: string;
  pack: string;
  composition: string;
  mrp: string;
  gst_rate: string;
  hsn_code: string;
  code: string;
  max_discount: string;
  address: string;
  phone: string;
  gstin: string;
}

export function emptyAddForm(): AddForm {
  return {
    name: '',
    manufacturer: '',
    pack: '',
    composition: '',
    mrp: '',
    gst_rate: '5',
    hsn_code: '3004',
    code: '',
    max_discount: '',
    address: '',
    phone: '',
    gstin: '',
  };
}

const textOrNull = (text: string) => (text.trim() === '' ? null : text.trim());
const numberOrZero = (text: string) => {
  const n = Number(text.trim());
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
};

/** The body of POST /admin/catalog/{kind}. */
export function addBody(kind: CatalogKind, form: AddForm): Record<string, unknown> {
  const name = form.name.trim();
  if (kind === 'items')
    return {
      name,
      manufacturer: textOrNull(form.manufacturer),
      pack: textOrNull(form.pack),
      composition: textOrNull(form.composition),
      mrp: numberOrZero(form.mrp),
      gst_rate: numberOrZero(form.gst_rate),
      hsn_code: textOrNull(form.hsn_code),
    };
  if (kind === 'category') {
    const discount = form.max_discount.trim();
    const n = Number(discount);
    return { name, code: textOrNull(form.code), data: { max_discount: discount === '' || !Number.isFinite(n) ? null : n } };
  }
  return {
    name,
    code: textOrNull(form.code),
    data: { address: textOrNull(form.address), phone: textOrNull(form.phone), gstin: textOrNull(form.gstin) },
  };
}
