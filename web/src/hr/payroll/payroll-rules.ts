// Pure rules of the payroll screen: the money columns, the footer sums, the payslip's
// figures, the month's label and what an adjustment sends.
import { toNumber } from '../../core/money';

export type PayrollStatus = 'draft' | 'approved' | 'paid';

export interface Payslip {
  id: number;
  employee_id: number;
  employee?: { name?: string | null; employee_code?: string | null; department?: string | null } | null;
  period: string;
  present_days?: unknown;
  working_days?: unknown;
  basic?: unknown;
  hra?: unknown;
  allowances?: unknown;
  overtime?: unknown;
  incentives?: unknown;
  bonus?: unknown;
  deductions?: unknown;
  advance?: unknown;
  net_salary?: unknown;
  status: PayrollStatus | string;
  paid_on?: string | null;
}

export type AmountKey = 'basic' | 'hra' | 'allowances' | 'overtime' | 'incentives' | 'bonus' | 'deductions' | 'advance' | 'net_salary';

export const PAYROLL_AMOUNTS: ReadonlyArray<{ key: AmountKey; label: string; bold?: boolean }> = [
  { key: 'basic', label: 'Basic' },
  { key: 'hra', label: 'HRA' },
  { key: 'allowances', label: 'Allowances' },
  { key: 'overtime', label: 'Overtime' },
  { key: 'incentives', label: 'Incentives' },
  { key: 'bonus', label: 'Bonus' },
  { key: 'deductions', label: 'Deductions' },
  { key: 'advance', label: 'Advance' },
  { key: 'net_salary', label: 'Net salary', bold: true },
];

/** Each money column's sum over the rows, every value read with toNumber. */
export function footerSums(rows: readonly Payslip[]): Record<AmountKey, number> {
  const out = Object.fromEntries(PAYROLL_AMOUNTS.map((a) => [a.key, 0])) as Record<AmountKey, number>;
  for (const r of rows) for (const a of PAYROLL_AMOUNTS) out[a.key] += toNumber(r[a.key]);
  return out;
}

const MONTHS = ['JANUARY', 'FEBRUARY', 'MARCH', 'APRIL', 'MAY', 'JUNE', 'JULY', 'AUGUST', 'SEPTEMBER', 'OCTOBER', 'NOVEMBER', 'DECEMBER'];

/** "2025-09" → "SEPTEMBER 2025"; a period that is no year and month comes back unchanged. */
export function periodLabel(period: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(period);
  const month = m ? Number(m[2]) : 0;
  if (!m || month < 1 || month > 12) return period;
  return `${MONTHS[month - 1]} ${m[1]}`;
}

/** The device's current month as yyyy-mm (local, never the UTC month). */
export function currentMonth(now: Date = new Date()): string {
  return `${String(now.getFullYear()).padStart(4, '0')}-${String(now.getMonth() + 1).padStart(2, '0')}`;
}

export const EARNINGS: ReadonlyArray<{ key: AmountKey; label: string }> = [
  { key: 'basic', label: 'Basic' },
  { key: 'hra', label: 'HRA' },
  { key: 'allowances', label: 'Allowances' },
  { key: 'overtime', label: 'Overtime' },
  { key: 'incentives', label: 'Incentives' },
  { key: 'bonus', label: 'Bonus' },
];

/** Gross earnings and total deductions of a payslip; the net stays the server's. */
export function payslipTotals(row: Payslip): { gross: number; deductions: number } {
  const gross = EARNINGS.reduce((sum, e) => sum + toNumber(row[e.key]), 0);
  return { gross, deductions: toNumber(row.deductions) + toNumber(row.advance) };
}

export type AdjustKey = 'incentives' | 'bonus' | 'advance' | 'deductions';
export const ADJUST_FIELDS: ReadonlyArray<{ key: AdjustKey; label: string }> = [
  { key: 'incentives', label: 'Incentives' },
  { key: 'bonus', label: 'Bonus' },
  { key: 'advance', label: 'Advance' },
  { key: 'deductions', label: 'Deductions' },
];

/** The adjust dialog's texts as numbers; an empty field is 0. */
export function adjustBody(values: Record<AdjustKey, string>): Record<AdjustKey, number> {
  const out = {} as Record<AdjustKey, number>;
  for (const f of ADJUST_FIELDS) out[f.key] = values[f.key].trim() === '' ? 0 : Number(values[f.key]);
  return out;
}

export function adjustValues(row: Payslip): Record<AdjustKey, string> {
  const out = {} as Record<AdjustKey, string>;
  for (const f of ADJUST_FIELDS) out[f.key] = String(toNumber(row[f.key]));
  return out;
}

/** The actions a row offers: print always; the rest to managers by status. */
export function rowActionsFor(row: Payslip, mayManage: boolean): { adjust: boolean; approve: boolean; pay: boolean } {
  if (!mayManage || row.status === 'paid') return { adjust: false, approve: false, pay: false };
  return { adjust: true, approve: row.status === 'draft', pay: row.status === 'approved' };
}

export function employeeName(row: Payslip): string {
  return row.employee?.name || `#${row.employee_id}`;
}

/** The generate confirmation, with the recalculation sentence only when the month has rows. */
export function generateQuestion(period: string, hasRows: boolean): string {
  const first = `Generate payroll for ${period} from attendance?`;
  return hasRows ? `${first} Draft rows for ${period} will be recalculated; approved/paid rows are kept.` : first;
}
