import { readNumber, type Decimal, type Id, type IsoDate, type Named } from './common';

/** Members shared by customers and suppliers. */
export interface Party {
  id: Id;
  name: string;
  code?: string | null;
  contact_person?: string | null;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  city?: string | null;
  /** Two-digit GST state code as text. */
  state_code?: string | null;
  pincode?: string | null;
  is_active?: boolean;
  gstin?: string | null;
  drug_licence_no?: string | null;
  credit_limit?: Decimal | null;
  credit_days?: number | null;
  /** Positive: the party owes the shop. */
  opening_balance?: Decimal | null;
  /** List rows carry one signed running figure, one of these two. */
  balance?: Decimal | null;
  outstanding?: Decimal | null;
}

export const CUSTOMER_TYPES = ['retail', 'credit', 'corporate', 'hospital', 'doctor', 'institution'] as const;
export type CustomerType = (typeof CUSTOMER_TYPES)[number];
export const PRICE_LISTS = ['retail', 'wholesale', 'special'] as const;
export type PriceList = (typeof PRICE_LISTS)[number];

export interface Customer extends Party {
  type?: CustomerType;
  price_list?: PriceList;
  discount_percent?: Decimal | null;
  /** Read only. */
  loyalty_points?: Decimal | null;
}

export const CUSTOMER_DEFAULTS = {
  type: 'retail',
  price_list: 'retail',
  discount_percent: 0,
  credit_limit: 0,
  credit_days: 0,
  opening_balance: 0,
  is_active: true,
} as const;

export const TAX_DEDUCTIONS = ['none', 'tcs', 'tds'] as const;
export type TaxDeduction = (typeof TAX_DEDUCTIONS)[number];
export const TAX_DEDUCTION_LABELS: Record<TaxDeduction, string> = {
  none: 'None',
  tcs: 'They will charge TCS',
  tds: 'We will deduct TDS',
};

export interface Supplier extends Party {
  bank_name?: string | null;
  bank_account?: string | null;
  ifsc?: string | null;
  sales_rep?: string | null;
  lead_time_days?: number | null;
  short_name?: string | null;
  mobile?: string | null;
  fax?: string | null;
  pay_to_name?: string | null;
  visiting_person?: string | null;
  visit_days?: string | null;
  supplier_class?: string | null;
  pan?: string | null;
  aadhaar?: string | null;
  drug_licence_no_2?: string | null;
  tax_deduction?: TaxDeduction;
  tds_percent?: Decimal | null;
  exclude_from_reports?: boolean;
  remarks?: string | null;
  /** "catalog" on a row of the master catalogue, adopted before use. */
  source?: string | null;
  catalog_id?: Id | null;
}

export const SUPPLIER_DEFAULTS = {
  lead_time_days: 1,
  tax_deduction: 'none',
  exclude_from_reports: false,
  credit_limit: 0,
  credit_days: 0,
  opening_balance: 0,
  is_active: true,
} as const;

export interface Doctor {
  id: Id;
  name: string;
  registration_no?: string | null;
  specialization?: string | null;
  hospital?: string | null;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  commission_percent?: Decimal | null;
  is_active?: boolean;
}

export const GENDERS = ['male', 'female', 'other'] as const;
export type Gender = (typeof GENDERS)[number];
export const BLOOD_GROUPS = ['A+', 'A-', 'B+', 'B-', 'AB+', 'AB-', 'O+', 'O-'] as const;
export type BloodGroup = (typeof BLOOD_GROUPS)[number];

/** Members shown and sent only to holders of `patients.medical`. */
export const PATIENT_MEDICAL_FIELDS = ['allergies', 'chronic_medication', 'medical_notes'] as const;

export interface Patient {
  id: Id;
  name: string;
  dob?: IsoDate | null;
  gender?: Gender | null;
  phone?: string | null;
  email?: string | null;
  blood_group?: BloodGroup | null;
  address?: string | null;
  customer_id?: Id | null;
  customer?: Named | null;
  doctor_id?: Id | null;
  doctor?: Named | null;
  allergies?: string | null;
  chronic_medication?: string | null;
  medical_notes?: string | null;
}

/** Which running figure a party list uses: the member its first row carries. */
export function balanceMember(rows: readonly Party[]): 'balance' | 'outstanding' {
  const first = rows[0];
  return first && first.balance === undefined && first.outstanding !== undefined ? 'outstanding' : 'balance';
}

/** A signed running figure: positive is owed to the shop ("Dr"), negative "Cr", zero neither. */
export function balanceSide(value: unknown): { amount: number; side: 'Dr' | 'Cr' | '' } {
  const n = readNumber(value);
  if (n > 0) return { amount: n, side: 'Dr' };
  if (n < 0) return { amount: -n, side: 'Cr' };
  return { amount: 0, side: '' };
}
