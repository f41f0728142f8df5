// "Attendance": the day's marks of every active employee on one keyboard grid.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty } from '../../core/workspace';
import { Badge, Empty, ErrorState, humanize, Loading, PageHeader, today, useDialogs, useShortcut, useToast } from '../../kit';
import {
  ATTENDANCE_MARKS,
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
  type AttendanceState,
  type EditableMark,
  type MarkStatus,
  type RosterLine,
} from './attendance-rules';
import '../hr.css';
import './attendance.css';

interface EmployeeLine {
  id: number;
  employee_code?: string | null;
  name?: string | null;
  department?: string | null;
  shift?: string | null;
}

export default function AttendanceScreen() {
  const { can } = useAuth();
  const mayManage = can('hrms.manage');
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const [date, setDate] = useState(today);
  const day = useList<unknown>('/attendances', { date });
  const answer = useMemo(() => (day.data === undefined ? null : readAttendance(day.data)), [day.data]);
  const needsEmployees = answer?.kind === 'marks';
  const staff = useList<{ data?: EmployeeLine[] }>(needsEmployees ? '/employees' : null, { per_page: 200, active: 1, sort: 'name' });
  const rows: RosterLine[] = useMemo(() => {
    if (!answer) return [];
    if (answer.kind === 'roster') return answer.rows;
    return rosterFrom(staff.data?.data ?? [], answer.marks);
  }, [answer, staff.data]);

  const [state, setState] = useState<AttendanceState>({});
  const [baseline, setBaseline] = useState<AttendanceState>({});
  const builtFor = useRef<string | null>(null);
  const dirty = !sameState(state, baseline);
  const ready = !day.isPlaceholderData && !!answer && (!needsEmployees || (!!staff.data && !staff.isPlaceholderData));
  useEffect(() => {
    if (!ready) return;
    if (!shouldRebuild(dirty, date, builtFor.current)) return;
    const next = stateOf(rows);
    setState(next);
    setBaseline(next);
    builtFor.current = date;
    // Rebuilt when the roster changes; the dirty flag is read, not followed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, ready, date]);
  useDirty(dirty);

  const [saving, setSaving] = useState(false);
  const dateInput = useRef<HTMLInputElement>(null);
  const lineRefs = useRef<Array<HTMLTableRowElement | null>>([]);
  const [current, setCurrent] = useState(0);

  async function changeDate(next: string) {
    if (!next || next === date) return;
    if (dirty && !(await dialogs.confirm('Discard unsaved attendance changes?', { danger: true, confirmText: 'Discard' }))) return;
    builtFor.current = null;
    setBaseline(state); // the old day's edits are dropped with the rebuild
    setDate(next);
  }

  function setMark(id: number, patch: Partial<EditableMark>) {
    setState((s) => ({ ...s, [id]: { ...(s[id] ?? { status: '', check_in: '', check_out: '', overtime_hours: '', notes: '' }), ...patch } }));
  }

  async function save() {
    if (!mayManage || saving) return;
    const body = saveRows(rows, state);
    if (body.length === 0) {
      toast.info('Mark at least one employee first.');
      return;
    }
    setSaving(true);
    try {
      await apiClient.post('/attendances/bulk', { date, rows: body });
      toast.success(`Attendance saved for ${body.length} employee(s)`);
      setBaseline(state);
      void invalidatePrefixes(client, '/attendances', '/payrolls', '/dashboard');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  }

  useShortcut('save', () => void save(), { enabled: mayManage });
  useShortcut('date', () => dateInput.current?.focus());

  function focusLine(index: number) {
    const target = Math.max(0, Math.min(rows.length - 1, index));
    setCurrent(target);
    lineRefs.current[target]?.focus();
  }

  function onLineKey(event: KeyboardEvent<HTMLTableRowElement>, index: number, id: number) {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      focusLine(index + (event.key === 'ArrowDown' ? 1 : -1));
      return;
    }
    const mark = markForKey(event);
    if (!mark || !mayManage) return;
    event.preventDefault();
    setMark(id, { status: mark });
    focusLine(index + 1);
  }

  const counts = summaryCounts(rows, state);
  const failed = day.isError ? day : staff.isError ? staff : null;

  return (
    <div className="page hr-attendance">
      <PageHeader
        title="Attendance"
        sub="Focus a row and press P / A / H / L / T to mark"
        actions={
          mayManage ? (
            <>
              <button type="button" className="btn" disabled={rows.length === 0} onClick={() => setState((s) => markAllPresent(s))}>
                Mark all present
              </button>
              <button type="button" className="btn btn-primary" disabled={saving || !dirty} onClick={() => void save()}>
                {saving ? 'Saving…' : 'Save'}
              </button>
            </>
          ) : null
        }
      >
        <label className="hr-inline">
          <span>Date</span>
          <input
            ref={dateInput}
            type="date"
            className="input"
            value={date}
            max={today()}
            title="Date (F2)"
            aria-label="Date"
            onChange={(e) => void changeDate(e.target.value)}
          />
        </label>
      </PageHeader>
      <div className="hr-summary">
        {SUMMARY_ORDER.map((s) => (
          <Badge key={s.key} tone={s.tone}>{`${s.label} ${counts[s.key]}`}</Badge>
        ))}
        {dirty ? <span className="hr-unsaved">● unsaved changes</span> : null}
      </div>
      {failed ? (
        <ErrorState error={failed.error} onRetry={() => void failed.refetch()} />
      ) : !ready && rows.length === 0 ? (
        <Loading />
      ) : rows.length === 0 ? (
        <Empty>No active employees. Add employees first.</Empty>
      ) : (
        <div className="card dt-scroll">
          <table className="table hr-grid">
            <thead>
              <tr>
                <th>Code</th>
                <th>Employee</th>
                <th>Department</th>
                <th>Shift</th>
                <th>Status</th>
                <th>Check in</th>
                <th>Check out</th>
                <th>OT hrs</th>
                <th>Notes</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r, index) => {
                const m = state[r.id] ?? { status: '', check_in: '', check_out: '', overtime_hours: '', notes: '' };
                const name = r.name ?? `#${r.id}`;
                return (
                  <tr
                    key={r.id}
                    ref={(el) => {
                      lineRefs.current[index] = el;
                    }}
                    tabIndex={0}
                    className={index === current ? 'hr-line current' : 'hr-line'}
                    onFocus={() => setCurrent(index)}
                    onKeyDown={(e) => onLineKey(e, index, r.id)}
                  >
                    <td className="mono">{r.employee_code ?? ''}</td>
                    <td>{name}</td>
                    <td>{r.department ?? ''}</td>
                    <td>{humanize(r.shift ?? '')}</td>
                    <td>
                      <div className="seg" role="radiogroup" aria-label={`Status for ${name}`}>
                        {ATTENDANCE_MARKS.map((mark) => (
                          <button
                            key={mark.status}
                            type="button"
                            role="radio"
                            aria-checked={m.status === mark.status}
                            tabIndex={-1}
                            title={`${mark.label} (${mark.key})`}
                            disabled={!mayManage}
                            className={m.status === mark.status ? `seg-btn on seg-${mark.status}` : 'seg-btn'}
                            onClick={() => setMark(r.id, { status: mark.status as MarkStatus })}
                          >
                            {mark.key}
                          </button>
                        ))}
                      </div>
                    </td>
                    <td>
                      <input type="time" className="input input-sm" aria-label="Check in" disabled={!mayManage} value={m.check_in} onChange={(e) => setMark(r.id, { check_in: e.target.value })} />
                    </td>
                    <td>
                      <input type="time" className="input input-sm" aria-label="Check out" disabled={!mayManage} value={m.check_out} onChange={(e) => setMark(r.id, { check_out: e.target.value })} />
                    </td>
                    <td>
                      <input
                        type="number"
                        className="input input-sm hr-ot"
                        aria-label="Overtime hours"
                        min={0}
                        max={24}
                        step={0.5}
                        disabled={!mayManage}
                        value={m.overtime_hours}
                        onChange={(e) => setMark(r.id, { overtime_hours: e.target.value })}
                      />
                    </td>
                    <td>
                      <input type="text" className="input input-sm" aria-label="Notes" maxLength={255} disabled={!mayManage} value={m.notes} onChange={(e) => setMark(r.id, { notes: e.target.value })} />
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
