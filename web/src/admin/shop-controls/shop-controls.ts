// The Company Settings screen's rules: which controls the vendor may lock, and the keys a save
// sends (those whose JSON differs from the loaded answer).
import type { CompanySettings } from '../../core/records';

export const LOCKED_TEXT = 'Managed by Quillmere for your shop';

export const LOCKABLE_KEYS: readonly string[] = [
  'bridge_mandatory',
  'backup_before_exit',
  'devices_require_approval',
  'flagship_series_enabled',
  'mobile_series_enabled',
  'series_digits',
  'series_reset',
  'data_lock_before',
  'data_lock_days',
  'data_show_years',
  'retention_years',
  'log_retention_days',
  'log_user_activity',
  'log_billing_audit',
  'log_inventory_audit',
  'log_config',
  'support_access_allowed',
];

/** Whether a control is shown locked: only lockable keys ever are. */
export const isLocked = (locked: readonly string[], key: string) => LOCKABLE_KEYS.includes(key) && locked.includes(key);

/** The keys whose values differ from the baseline, with their new values. */
export function changedControls(baseline: CompanySettings, current: CompanySettings): CompanySettings {
  const out: CompanySettings = {};
  for (const [key, value] of Object.entries(current))
    if (JSON.stringify(value) !== JSON.stringify(baseline[key])) out[key] = value;
  return out;
}

/** A whole-number entry: empty, zero or not a number gives the fallback. */
export function wholeOr(text: string, fallback: number): number {
  const n = Math.trunc(Number(text));
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? fallback : n;
}

/** An optional whole number: empty is null. */
export function wholeOrNull(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? n : null;
}
