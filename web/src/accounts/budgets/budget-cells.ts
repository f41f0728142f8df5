// Cell rules and the body rule of budgets and targets.
import type { FormRecord, MasterRow } from '../../kit';

const nameOf = (value: unknown) =>
  value && typeof value === 'object' && typeof (value as { name?: unknown }).name === 'string'
    ? (value as { name: string }).name
    : '';

export const budgetTypeLabel = (row: MasterRow) => (row.type === 'sales' ? 'Sales target' : 'Expense budget');

/** Whom a row is for: a sales target's user or "Whole shop"; a budget's account or "-". */
export function budgetFor(row: MasterRow): string {
  if (row.type === 'sales') return nameOf(row.user) || 'Whole shop';
  return nameOf(row.account) || '-';
}

/** The exported value: as shown, but an expense budget without an account is empty. */
export function budgetForCsv(row: MasterRow): string {
  const shown = budgetFor(row);
  return shown === '-' ? '' : shown;
}

/** The amount as a number; empty or unreadable gives 0. */
export function budgetBody(body: FormRecord): FormRecord {
  const n = Number(body.amount);
  return { ...body, amount: body.amount === null || body.amount === undefined || body.amount === '' || !Number.isFinite(n) ? 0 : n };
}
