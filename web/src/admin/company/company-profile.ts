// The Company Profile form: its fields, and the body its Save sends.
import type { FormField, FormRecord, FormValues } from '../../kit';

export const COMPANY_PROFILE_FIELDS: readonly FormField[] = [
  { key: 'name', label: 'Business name', section: 'Business', span: 2, required: true },
  { key: 'legal_name', label: 'Legal name', section: 'Business', span: 2 },
  { key: 'phone', label: 'Phone', type: 'tel', section: 'Business' },
  { key: 'email', label: 'Email', type: 'email', section: 'Business' },
  { key: 'address', label: 'Address', type: 'textarea', section: 'Business', span: 4 },
  { key: 'city', label: 'City', section: 'Business' },
  { key: 'state', label: 'State', section: 'Business' },
  { key: 'state_code', label: 'State code', section: 'Business', placeholder: 'e.g. 27' },
  { key: 'pincode', label: 'Pincode', section: 'Business' },
  { key: 'gstin', label: 'GSTIN', section: 'Statutory', span: 2, placeholder: '27ABCDE1234F1Z5' },
  { key: 'pan', label: 'PAN', section: 'Statutory' },
  { key: 'fssai_no', label: 'FSSAI no.', section: 'Statutory' },
  { key: 'drug_licence_no', label: 'Drug licence no. (20B)', section: 'Statutory', span: 2 },
  { key: 'drug_licence_no_2', label: 'Drug licence no. (21B)', section: 'Statutory', span: 2 },
  { key: 'drug_licence_expiry', label: 'Drug licence expiry', type: 'date', section: 'Statutory' },
];

const UPPER = new Set(['gstin', 'pan']);

/** The profile body: every field, trimmed; GSTIN and PAN upper case; blanks as null. */
export function profileBody(values: FormValues): FormRecord {
  const body: FormRecord = {};
  for (const field of COMPANY_PROFILE_FIELDS) {
    const raw = values[field.key];
    let text = raw === null || raw === undefined ? '' : String(raw).trim();
    if (UPPER.has(field.key)) text = text.toUpperCase();
    body[field.key] = text === '' ? null : text;
  }
  return body;
}
