// The company record and its settings object. The defaults come from one table shared with the
// Shop Server (config/company-settings.json); a screen reads the keys it knows, takes the default
// for a missing one and leaves every other key alone.

import table from '../../../../config/company-settings.json';
import type { Id, IsoDate } from './common';

/** The shop-wide settings object; keys no screen knows are kept as they are. */
export type CompanySettings = Record<string, unknown>;

export interface Company {
  id: Id;
  code?: string | null;
  name: string;
  legal_name?: string | null;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  city?: string | null;
  state?: string | null;
  pincode?: string | null;
  state_code?: string | null;
  gstin?: string | null;
  pan?: string | null;
  fssai_no?: string | null;
  drug_licence_no?: string | null;
  drug_licence_no_2?: string | null;
  drug_licence_expiry?: IsoDate | null;
  settings?: CompanySettings | null;
  [key: string]: unknown;
}

/** The value each known settings key has when the object lacks it. */
export const COMPANY_SETTINGS_DEFAULTS: Readonly<CompanySettings> = Object.freeze({ ...table.defaults });
/** The keys the Company Settings screen edits through /shop-controls. */
export const COMPANY_CONTROL_KEYS: readonly string[] = Object.freeze([...table.controls]);
/** Keys only the vendor sets for a shop. */
export const VENDOR_ONLY_SETTING_KEYS: readonly string[] = Object.freeze([...table.vendor_only]);

/** A settings key's stored value, or its default when it is absent or null. */
export function settingOrDefault(settings: CompanySettings | null | undefined, key: string): unknown {
  const value = settings?.[key];
  return value ?? COMPANY_SETTINGS_DEFAULTS[key] ?? null;
}
