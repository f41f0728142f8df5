import { describe, expect, it } from 'vitest';
import {
  adjustBody,
  currentMonth,
  footerSums,
  generateQuestion,
  payslipTotals,
  periodLabel,
  rowActionsFor,
  type Payslip,
} from './payroll-rules';

const row = (over: Partial<Payslip>): Payslip => ({ id: 1, employee_id: 1, period: '2025-09', status: 'draft', ...over });

describe('payroll rules', () => {
  it.each([
    ['2025-09', 'SEPTEMBER 2025'],
    ['2026-01', 'JANUARY 2026'],
    ['2025-13', '2025-13'],
    ['Sept 2025', 'Sept 2025'],
    ['', ''],
  ])('periodLabel(%j) → %j', (period, label) => {
    expect(periodLabel(period)).toBe(label);
  });

  it('sums every money column over numeric text', () => {
    const sums = footerSums([row({ basic: '1000.50', bonus: 10, net_salary: '900' }), row({ basic: 99.5, bonus: 'x', net_salary: null })]);
    expect(sums.basic).toBe(1100);
    expect(sums.bonus).toBe(10);
    expect(sums.net_salary).toBe(900);
  });

  it('sends an empty adjustment as 0', () => {
    expect(adjustBody({ incentives: '100', bonus: '', advance: ' ', deductions: '12.5' })).toEqual({
      incentives: 100,
      bonus: 0,
      advance: 0,
      deductions: 12.5,
    });
  });

  it('totals a payslip without computing its net', () => {
    const slip = row({ basic: 1000, hra: '200', allowances: 50, overtime: 0, incentives: 10, bonus: 5, deductions: 100, advance: '20', net_salary: 999 });
    expect(payslipTotals(slip)).toEqual({ gross: 1265, deductions: 120 });
  });

  it.each([
    ['draft', true, { adjust: true, approve: true, pay: false }],
    ['approved', true, { adjust: true, approve: false, pay: true }],
    ['paid', true, { adjust: false, approve: false, pay: false }],
    ['draft', false, { adjust: false, approve: false, pay: false }],
  ])('a %s row offers %j to a manager: %s', (status, manage, offer) => {
    expect(rowActionsFor(row({ status }), manage)).toEqual(offer);
  });

  it('asks about recalculation only when the month has rows', () => {
    expect(generateQuestion('2025-09', false)).toBe('Generate payroll for 2025-09 from attendance?');
    expect(generateQuestion('2025-09', true)).toBe(
      'Generate payroll for 2025-09 from attendance? Draft rows for 2025-09 will be recalculated; approved/paid rows are kept.',
    );
  });

  it('takes the local month', () => {
    expect(currentMonth(new Date(2026, 0, 1, 0, 10))).toBe('2026-01');
  });
});
