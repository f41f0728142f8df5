// Pure rules of the attendance grid: reading the day's answer, the editable state, the
// summary and what a save sends.

export type MarkStatus = 'present' | 'absent' | 'half_day' | 'leave' | 'late';

export const ATTENDANCE_MARKS: ReadonlyArray<{ status: MarkStatus; key: string; label: string }> = [
  { status: 'present', key: 'P', label: 'Present' },
  { status: 'absent', key: 'A', label: 'Absent' },
  { status: 'half_day', key: 'H', label: 'Half day' },
  { status: 'leave', key: 'L', label: 'Leave' },
  { status: 'late', key: 'T', label: 'Late' },
];

export interface AttendanceMark {
  employee_id: number;
  status?: MarkStatus | '' | null;
  check_in?: string | null;
  check_out?: string | null;
  overtime_hours?: number | string | null;
  notes?: string | null;
}

export interface RosterLine {
  id: number;
  employee_code?: string | null;
  name?: string | null;
  department?: string | null;
  shift?: string | null;
  attendance: AttendanceMark | null;
}

export interface EditableMark {
  status: MarkStatus | '';
  check_in: string;
  check_out: string;
  overtime_hours: string;
  notes: string;
}

export type AttendanceState = Record<number, EditableMark>;

export type AttendanceAnswer = { kind: 'roster'; rows: RosterLine[] } | { kind: 'marks'; marks: AttendanceMark[] };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The three answer forms of GET /attendances; anything else counts as no marks. */
export function readAttendance(answer: unknown): AttendanceAnswer {
  const data = isObject(answer) ? answer.data : undefined;
  if (isObject(data) && Array.isArray(data.rows)) return { kind: 'roster', rows: data.rows as RosterLine[] };
  if (Array.isArray(data)) return { kind: 'marks', marks: data as AttendanceMark[] };
  if (isObject(data) && Array.isArray(data.data)) return { kind: 'marks', marks: data.data as AttendanceMark[] };
  return { kind: 'marks', marks: [] };
}

/** A roster from a list of employees and the day's marks, found by employee id. */
export function rosterFrom(employees: ReadonlyArray<Omit<RosterLine, 'attendance'>>, marks: readonly AttendanceMark[]): RosterLine[] {
  return employees.map((e) => ({ ...e, attendance: marks.find((m) => Number(m.employee_id) === Number(e.id)) ?? null }));
}

const STATUSES = new Set<string>(ATTENDANCE_MARKS.map((m) => m.status));

/** One employee's editable state from the stored mark. */
export function editableOf(mark: AttendanceMark | null): EditableMark {
  const status = mark && typeof mark.status === 'string' && STATUSES.has(mark.status) ? (mark.status as MarkStatus) : '';
  const time = (v: unknown) => (typeof v === 'string' ? v.slice(0, 5) : '');
  const ot = mark ? Number(mark.overtime_hours ?? 0) : 0;
  return {
    status,
    check_in: time(mark?.check_in),
    check_out: time(mark?.check_out),
    overtime_hours: Number.isFinite(ot) && ot !== 0 ? String(ot) : '',
    notes: typeof mark?.notes === 'string' ? mark.notes : '',
  };
}

export function stateOf(rows: readonly RosterLine[]): AttendanceState {
  const out: AttendanceState = {};
  for (const r of rows) out[r.id] = editableOf(r.attendance);
  return out;
}

export function sameState(a: AttendanceState, b: AttendanceState): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    const x = a[Number(k)];
    const y = b[Number(k)];
    if (!x || !y) return false;
    if (x.status !== y.status || x.check_in !== y.check_in || x.check_out !== y.check_out) return false;
    if (x.overtime_hours !== y.overtime_hours || x.notes !== y.notes) return false;
  }
  return true;
}

/** Whether a new roster rebuilds the state: always, unless unsaved marks of the same day would be lost. */
export function shouldRebuild(dirty: boolean, date: string, builtFor: string | null): boolean {
  return !(dirty && builtFor === date);
}

/** Every employee marked present, keeping times, overtime and notes. */
export function markAllPresent(state: AttendanceState): AttendanceState {
  const out: AttendanceState = {};
  for (const [id, m] of Object.entries(state)) out[Number(id)] = { ...m, status: 'present' };
  return out;
}

export interface SaveRow {
  employee_id: number;
  status: MarkStatus;
  check_in: string | null;
  check_out: string | null;
  overtime_hours: number | null;
  notes: string | null;
}

/** The marked employees in grid order, as POST /attendances/bulk takes them. */
export function saveRows(rows: readonly RosterLine[], state: AttendanceState): SaveRow[] {
  const out: SaveRow[] = [];
  for (const r of rows) {
    const m = state[r.id];
    if (!m || !m.status) continue;
    const ot = m.overtime_hours.trim();
    out.push({
      employee_id: r.id,
      status: m.status,
      check_in: m.check_in || null,
      check_out: m.check_out || null,
      overtime_hours: ot === '' ? null : Number(ot),
      notes: m.notes || null,
    });
  }
  return out;
}

export type SummaryKey = MarkStatus | 'unmarked';

/** The badges of the summary line, in their order. */
export const SUMMARY_ORDER: ReadonlyArray<{ key: SummaryKey; label: string; tone: 'green' | 'orange' | 'yellow' | 'blue' | 'red' | 'gray' }> = [
  { key: 'present', label: 'Present', tone: 'green' },
  { key: 'late', label: 'Late', tone: 'orange' },
  { key: 'half_day', label: 'Half day', tone: 'yellow' },
  { key: 'leave', label: 'Leave', tone: 'blue' },
  { key: 'absent', label: 'Absent', tone: 'red' },
  { key: 'unmarked', label: 'Unmarked', tone: 'gray' },
];

export function summaryCounts(rows: readonly RosterLine[], state: AttendanceState): Record<SummaryKey, number> {
  const out: Record<SummaryKey, number> = { present: 0, absent: 0, half_day: 0, leave: 0, late: 0, unmarked: 0 };
  for (const r of rows) out[state[r.id]?.status || 'unmarked'] += 1;
  return out;
}

/** The mark a key sets on a focused line, or null (modifiers, other keys). */
export function markForKey(event: { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean }): MarkStatus | null {
  if (event.ctrlKey || event.altKey || event.metaKey) return null;
  const mark = ATTENDANCE_MARKS.find((m) => m.key === event.key.toUpperCase());
  return event.key.length === 1 && mark ? mark.status : null;
}
