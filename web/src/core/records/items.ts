import type { Decimal, Id, IsoDate, Named } from './common';

export const DOSAGE_FORMS = ['tablet', 'capsule', 'syrup', 'injection', 'ointment', 'drops', 'powder', 'other'] as const;
export type DosageForm = (typeof DOSAGE_FORMS)[number];

export const SCHEDULES = ['G', 'H', 'H1', 'X', 'OTC'] as const;
export type Schedule = (typeof SCHEDULES)[number];

/** GST rates the item form offers; a stored rate outside the list is shown as one more choice. */
export const GST_RATES = [0, 5, 12, 18, 28] as const;

/** Values a new item starts with. */
export const ITEM_DEFAULTS = {
  unit: 'NOS',
  conversion_factor: 1,
  max_discount_percent: 100,
  gst_rate: 5,
  tax_inclusive: true,
  expiry_alert_days: 90,
  batch_tracking: true,
  expiry_tracking: true,
  is_active: true,
} as const;

/** An item as the item master reads it (GET /items/{id}) and list rows show it. */
export interface Item {
  id: Id;
  name: string;
  code?: string | null;
  sku?: string | null;
  barcode?: string | null;
  brand?: string | null;
  manufacturer_id?: Id | null;
  manufacturer?: Named | null;
  category_id?: Id | null;
  category?: Named | null;
  generic_id?: Id | null;
  generic?: Named | null;
  tax_id?: Id | null;
  tax?: Named | null;
  dosage_form?: DosageForm | null;
  pack_size?: string | null;
  unit?: string | null;
  conversion_factor?: number | null;
  composition?: string | null;
  strength?: string | null;
  mrp?: Decimal | null;
  ptr?: Decimal | null;
  pts?: Decimal | null;
  purchase_rate?: Decimal | null;
  sale_rate?: Decimal | null;
  wholesale_rate?: Decimal | null;
  special_rate?: Decimal | null;
  min_sale_rate?: Decimal | null;
  max_discount_percent?: Decimal | null;
  gst_rate: Decimal;
  hsn_code?: string | null;
  tax_inclusive?: boolean;
  min_stock?: Decimal | null;
  max_stock?: Decimal | null;
  reorder_level?: Decimal | null;
  expiry_alert_days?: number | null;
  rack?: string | null;
  shelf?: string | null;
  box?: string | null;
  schedule?: Schedule | null;
  is_narcotic?: boolean;
  prescription_required?: boolean;
  batch_tracking?: boolean;
  expiry_tracking?: boolean;
  is_active?: boolean;
  /** Read only. */
  stock?: Decimal | null;
  external_ref?: string | null;
  /** "catalog" on a row of the maker's master catalogue that is not yet a shop item. */
  source?: string | null;
  catalog_id?: Id | null;
}

/** A batch inside an item search hit, earliest expiry first. */
export interface LookupBatch {
  id: Id;
  batch_no: string;
  barcode?: string | null;
  expiry_date?: IsoDate | null;
  quantity: Decimal;
  mrp: Decimal;
  sale_rate: Decimal;
  cost?: Decimal | null;
}

/** An item as GET /items/lookup answers it. */
export interface ItemLookupHit {
  id: Id;
  name: string;
  code?: string | null;
  barcode?: string | null;
  composition?: string | null;
  generic_name?: string | null;
  generic_id?: Id | null;
  manufacturer_id?: Id | null;
  manufacturer_name?: string | null;
  pack_size?: string | null;
  strength?: string | null;
  dosage_form?: DosageForm | null;
  schedule?: Schedule | null;
  is_narcotic?: boolean;
  prescription_required?: boolean;
  gst_rate: Decimal;
  mrp: Decimal;
  sale_rate: Decimal;
  purchase_rate?: Decimal | null;
  rack?: string | null;
  max_discount_percent?: Decimal | null;
  tax_inclusive?: boolean;
  stock: Decimal;
  batches: LookupBatch[];
  matched_batch_id?: Id | null;
  /** Set on a hit made from a catalogue row: picking it adopts the row first. */
  catalog_id?: Id;
}

/** A row of the maker's master catalogue in the lookup answer's `catalog`. */
export interface CatalogHit {
  catalog_id: Id;
  name: string;
  composition?: string | null;
  manufacturer?: string | null;
  pack?: string | null;
  gst_rate: Decimal;
  mrp: Decimal;
}

/** A catalogue row shown as a lookup hit: id minus the catalogue id, sold at MRP, no stock. */
export function catalogHitAsLookup(hit: CatalogHit): ItemLookupHit {
  return {
    id: -hit.catalog_id,
    catalog_id: hit.catalog_id,
    name: hit.name,
    code: null,
    barcode: null,
    composition: hit.composition ?? null,
    generic_name: null,
    generic_id: null,
    manufacturer_name: hit.manufacturer ?? null,
    pack_size: hit.pack ?? null,
    strength: null,
    dosage_form: null,
    schedule: null,
    is_narcotic: false,
    prescription_required: false,
    gst_rate: hit.gst_rate,
    mrp: hit.mrp,
    sale_rate: hit.mrp,
    rack: null,
    max_discount_percent: 0,
    tax_inclusive: true,
    stock: 0,
    batches: [],
  };
}

/** A batch of stock (GET /inventory/batches). */
export interface Batch {
  id: Id;
  item_id: Id;
  batch_no: string;
  barcode?: string | null;
  item?: { name?: string | null; pack_size?: string | null } | null;
  expiry_date?: IsoDate | null;
  mrp: Decimal;
  purchase_rate?: Decimal | null;
  effective_rate?: Decimal | null;
  sale_rate?: Decimal | null;
  cost?: Decimal | null;
  gst_rate?: Decimal | null;
  quantity: Decimal;
  supplier?: Named | null;
}
