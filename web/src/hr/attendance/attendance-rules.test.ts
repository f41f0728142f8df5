import { describe, expect, it } from 'vitest';
import {
  editableOf,
  markAllPresent,
  markForKey,
  readAttendance,
  rosterFrom,
  sameState,
  saveRows,
  shouldRebuild,
  stateOf,
  summaryCounts,
  SUMMARY_ORDER,
  type RosterLine,
} from './attendance-rules';

const mark = { employee_id: 2, status: 'present' as const, check_in: '09:00:00', check_out: null, overtime_hours: 0, notes: null };

describe('readAttendance', () => {
  it.each([
    ['a roster', { data: { rows: [{ id: 2, name: 'A', attendance: null }] } }, 'roster', 1],
    ['a list of marks', { data: [mark] }, 'marks', 1],
    ['a paged body', { data: { data: [mark], total: 1 } }, 'marks', 1],
    ['junk', { data: 'nope' }, 'marks', 0],
    ['nothing', null, 'marks', 0],
    ['an object without rows', { data: { rows: 'x' } }, 'marks', 0],
  ])('reads %s', (_name, answer, kind, count) => {
    const read = readAttendance(answer);
    expect(read.kind).toBe(kind);
    expect(read.kind === 'roster' ? read.rows.length : read.marks.length).toBe(count);
  });

  it('builds a roster from employees and marks by employee id', () => {
    const rows = rosterFrom([{ id: 1, name: 'A' }, { id: 2, name: 'B' }], [mark]);
    expect(rows.map((r) => r.attendance?.status ?? null)).toEqual([null, 'present']);
  });
});

describe('the editable state and what a save sends', () => {
  const rows: RosterLine[] = [
    { id: 1, name: 'Unmarked', attendance: null },
    { id: 2, name: 'Marked', attendance: mark },
    { id: 3, name: 'Overtime', attendance: { employee_id: 3, status: 'late', overtime_hours: '1.5', notes: 'traffic' } },
  ];

  it('loads overtime 0 as empty and times as five characters', () => {
    expect(editableOf(mark)).toEqual({ status: 'present', check_in: '09:00', check_out: '', overtime_hours: '', notes: '' });
    expect(editableOf(rows[2].attendance).overtime_hours).toBe('1.5');
    expect(editableOf({ employee_id: 1, status: 'holiday' as never }).status).toBe('');
  });

  it('sends marked employees only, empty values as null', () => {
    const state = stateOf(rows);
    expect(saveRows(rows, state)).toEqual([
      { employee_id: 2, status: 'present', check_in: '09:00', check_out: null, overtime_hours: null, notes: null },
      { employee_id: 3, status: 'late', check_in: null, check_out: null, overtime_hours: 1.5, notes: 'traffic' },
    ]);
  });

  it('marks everyone present keeping the rest, and tells a change from the baseline', () => {
    const base = stateOf(rows);
    const all = markAllPresent(base);
    expect(Object.values(all).map((m) => m.status)).toEqual(['present', 'present', 'present']);
    expect(all[3].notes).toBe('traffic');
    expect(sameState(base, stateOf(rows))).toBe(true);
    expect(sameState(base, all)).toBe(false);
  });

  it('keeps unsaved marks on a refetch of the same day only', () => {
    expect(shouldRebuild(true, '2026-12-17', '2026-12-17')).toBe(false);
    expect(shouldRebuild(true, '2026-12-18', '2026-12-17')).toBe(true);
    expect(shouldRebuild(false, '2026-12-17', '2026-12-17')).toBe(true);
  });

  it('counts the summary in badge order', () => {
    expect(SUMMARY_ORDER.map((s) => s.label)).toEqual(['Present', 'Late', 'Half day', 'Leave', 'Absent', 'Unmarked']);
    expect(summaryCounts(rows, stateOf(rows))).toEqual({ present: 1, late: 1, half_day: 0, leave: 0, absent: 0, unmarked: 1 });
  });
});

describe('keys on a line', () => {
  it.each([
    [{ key: 'p' }, 'present'],
    [{ key: 'A' }, 'absent'],
    [{ key: 'h' }, 'half_day'],
    [{ key: 'L' }, 'leave'],
    [{ key: 't' }, 'late'],
    [{ key: 'p', ctrlKey: true }, null],
    [{ key: 'p', altKey: true }, null],
    [{ key: 'x' }, null],
    [{ key: 'PageUp' }, null],
  ])('%j marks %s', (event, status) => {
    expect(markForKey(event)).toBe(status);
  });
});
