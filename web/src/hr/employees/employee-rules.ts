// Pure rules of the employee master: what the form sends and how a row reads.
import type { FormRecord } from '../../kit';

export const EMPLOYMENT_TYPES = ['full_time', 'part_time', 'contract', 'intern'] as const;
export const SHIFTS = ['morning', 'afternoon', 'night', 'custom'] as const;

/** The form's values as saved: a PAN in capitals without blanks around it, an Aadhaar without blanks. */
export function employeeTransform(body: FormRecord): FormRecord {
  const out = { ...body };
  if (typeof out.pan === 'string') out.pan = out.pan.trim().toUpperCase();
  if (typeof out.aadhaar === 'string') out.aadhaar = out.aadhaar.replace(/\s+/g, '');
  return out;
}

/** Active unless the record says otherwise (1/0 and "true"/"false" included). */
export function employeeActive(row: { is_active?: unknown }): boolean {
  const v = row.is_active;
  if (v === false || v === 0 || v === '0' || v === 'false') return false;
  return true;
}

/** The branch's name of a row, empty without one. */
export function branchName(row: { branch?: unknown }): string {
  const b = row.branch;
  if (b && typeof b === 'object' && typeof (b as { name?: unknown }).name === 'string') return (b as { name: string }).name;
  return '';
}
