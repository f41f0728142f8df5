import { afterEach, describe, expect, it } from 'vitest';
import { decisionBody, leaveDays, leaveEmployee } from './leave-rules';

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe('leaveDays', () => {
  it.each([
    [{ from_date: '2026-01-10', to_date: '2026-01-12' }, 3],
    [{ from_date: '2026-01-10', to_date: '2026-01-10' }, 1],
    [{ from_date: '2026-01-10T00:00:00.000000Z', to_date: '2026-01-12T18:30:00Z' }, 3],
    [{ from_date: '2026-02-27', to_date: '2026-03-02' }, 4],
    [{ from_date: null, to_date: '2026-01-12' }, ''],
    [{ from_date: '2026-01-10' }, ''],
  ])('%j → %j', (row, days) => {
    expect(leaveDays(row)).toBe(days);
  });

  it('counts calendar days across the clock change in Europe/London', () => {
    process.env.TZ = 'Europe/London';
    expect(leaveDays({ from_date: '2026-03-29', to_date: '2026-03-31' })).toBe(3);
    expect(leaveDays({ from_date: '2026-03-28', to_date: '2026-03-30' })).toBe(3);
  });
});

describe('a decision', () => {
  it('sends the whole request with dates of ten characters', () => {
    const row = {
      id: 4,
      employee_id: 7,
      employee: { name: 'Bina' },
      leave_type: 'sick',
      status: 'pending',
      from_date: '2026-01-10T00:00:00.000000Z',
      to_date: '2026-01-12',
      reason: 'Fever',
    };
    expect(decisionBody(row, 'approved')).toEqual({
      employee_id: 7,
      from_date: '2026-01-10',
      to_date: '2026-01-12',
      leave_type: 'sick',
      reason: 'Fever',
      status: 'approved',
    });
  });

  it('names the employee, else by id', () => {
    expect(leaveEmployee({ employee_id: 7, employee: { name: 'Bina' } })).toBe('Bina');
    expect(leaveEmployee({ employee_id: 7, employee: null })).toBe('#7');
  });
});
