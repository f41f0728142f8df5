// Cell rules shared by the product masters' lists.
import type { MasterRow } from '../../kit';

/** A stored flag; a missing one counts as active. */
export const isActive = (row: MasterRow) => row.is_active !== false && row.is_active !== 0 && row.is_active !== '0';

/** Inactive rows are muted. */
export const mutedWhenInactive = (row: MasterRow) => (isActive(row) ? undefined : 'row-muted');

/** A percentage with exactly two decimals ("12.00"); empty when there is none. */
export function percentText(value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  return Number.isFinite(n) ? n.toFixed(2) : '';
}

/** The name of a linked record ({name}), or "". */
export function linkedName(value: unknown): string {
  if (value && typeof value === 'object') {
    const name = (value as { name?: unknown }).name;
    if (typeof name === 'string') return name;
  }
  return '';
}
