// Cell rules of the chart of accounts.
import type { Account } from '../../core/records';

/** The parent's name when it is among the loaded accounts, else "#" and its id (the id alone in the CSV). */
export function groupName(account: Pick<Account, 'parent_id'>, byId: ReadonlyMap<number, Pick<Account, 'name'>>, csv = false): string | number {
  const id = account.parent_id;
  if (id === null || id === undefined) return '';
  const parent = byId.get(id);
  if (parent) return parent.name;
  return csv ? id : `#${id}`;
}

/** The warning when the answer holds only the first page of accounts. */
export function chartWarning(body: { data?: unknown; last_page?: unknown } | undefined): string | null {
  const lastPage = Number(body?.last_page);
  if (!body || !Number.isFinite(lastPage) || lastPage <= 1) return null;
  const n = Array.isArray(body.data) ? body.data.length : 0;
  return `Showing the first ${n} accounts - refine the search.`;
}

/** An account switched off: `is_active` given and false (or 0). */
export function inactive(account: Pick<Account, 'is_active'>): boolean {
  const flag = account.is_active as unknown;
  return flag !== undefined && flag !== null && !flag;
}
