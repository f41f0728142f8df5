// Pure rules of leave requests: the days a request covers and the body of a decision.

export const LEAVE_TYPES = ['casual', 'sick', 'earned', 'unpaid', 'other'] as const;
export const LEAVE_STATES = ['pending', 'approved', 'rejected'] as const;

export interface LeaveRow {
  id?: unknown;
  employee_id?: unknown;
  employee?: { name?: unknown } | null;
  leave_type?: unknown;
  status?: unknown;
  from_date?: unknown;
  to_date?: unknown;
  reason?: unknown;
}

/** The calendar day number of a date's year, month and day (no clock time, no zone). */
function dayNumber(value: unknown): number | null {
  if (typeof value !== 'string') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!m) return null;
  return Math.round(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 86_400_000);
}

/** The whole days from the first to the last date, both counted; "" when either is missing. */
export function leaveDays(row: LeaveRow): number | '' {
  const from = dayNumber(row.from_date);
  const to = dayNumber(row.to_date);
  if (from === null || to === null) return '';
  return to - from + 1;
}

/** The employee's name, else "#{id}". */
export function leaveEmployee(row: LeaveRow): string {
  const name = row.employee?.name;
  if (typeof name === 'string' && name) return name;
  return row.employee_id === undefined || row.employee_id === null ? '' : `#${String(row.employee_id)}`;
}

const dateOnly = (value: unknown) => (typeof value === 'string' ? value.slice(0, 10) : value);

/** The whole request with its new status, dates cut to their first ten characters. */
export function decisionBody(row: LeaveRow, status: 'approved' | 'rejected') {
  return {
    employee_id: row.employee_id,
    from_date: dateOnly(row.from_date),
    to_date: dateOnly(row.to_date),
    leave_type: row.leave_type,
    reason: row.reason,
    status,
  };
}
