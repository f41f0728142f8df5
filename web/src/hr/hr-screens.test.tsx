// The staff screens in jsdom against a fake server: who sees which actions, the attendance
// grid's keys and saving, the payroll's row actions and empty month, leave quick actions.
import { QueryClient, useQueryClient } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../test/fake-server';
import { InTab } from '../../test/signed-in';
import { apiClient } from '../core/http';
import { useShortcut } from '../kit';
import type { PrintOptions } from '../kit/files/files';
import AttendanceScreen from './attendance/AttendanceScreen';
import EmployeesScreen from './employees/EmployeesScreen';
import LeavesScreen from './leaves/LeavesScreen';
import PayrollScreen from './payroll/PayrollScreen';
import { PayslipSheet } from './payroll/PayslipSheet';


const printed: Array<{ element: ReactElement; options: PrintOptions }> = [];
vi.mock('../kit/files/files', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../kit/files/files')>()),
  printHtml: (element: ReactElement, options: PrintOptions = {}) => {
    printed.push({ element, options });
  },
}));
const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
  printed.length = 0;
});

const VIEW = ['hrms.view'];
const MANAGE = ['hrms.view', 'hrms.manage'];
const page = (data: unknown[]) => ({ data: { data, total: data.length, current_page: 1, per_page: 25, last_page: 1 } });

describe('employees', () => {
  it('shows a viewer the list without actions and dims inactive staff', async () => {
    fakeServer({
      'GET /employees': page([
        { id: 1, employee_code: 'EMP-0001', name: 'Anil', is_active: true },
        { id: 2, employee_code: 'EMP-0002', name: 'Gone', is_active: false },
      ]),
    });
    render(
      <InTab permissions={VIEW}>
        <EmployeesScreen />
      </InTab>,
    );
    const gone = await screen.findByText('Gone');
    expect(gone.closest('tr')?.className).toContain('row-muted');
    expect(screen.getByText('Anil').closest('tr')?.className ?? '').not.toContain('row-muted');
    expect(screen.queryByRole('button', { name: /New/ })).toBeNull();
    expect(screen.queryByTitle(/Edit/)).toBeNull();
    expect(screen.queryByTitle(/Delete/)).toBeNull();
  });
});

const roster = {
  data: {
    rows: [
      { id: 1, employee_code: 'E1', name: 'Anil', shift: 'morning', attendance: null },
      { id: 2, employee_code: 'E2', name: 'Bina', shift: 'night', attendance: { employee_id: 2, status: 'late', overtime_hours: 0 } },
      { id: 3, employee_code: 'E3', name: 'Chirag', shift: 'morning', attendance: null },
    ],
  },
};

describe('attendance', () => {
  function setup(rights = MANAGE) {
    const server = fakeServer({ 'GET /attendances': { data: roster }, 'POST /attendances/bulk': { data: { message: 'ok' } } });
    render(
      <InTab permissions={rights}>
        <AttendanceScreen />
      </InTab>,
    );
    return { server, user: userEvent.setup() };
  }
  const line = async (name: string) => (await screen.findByText(name)).closest('tr') as HTMLTableRowElement;

  it('marks by key on a line and moves down; letters in Notes and Ctrl+P mark nothing', async () => {
    const { user } = setup();
    const anil = await line('Anil');
    anil.focus();
    await user.keyboard('p');
    expect(within(anil).getByTitle('Present (P)').getAttribute('aria-checked')).toBe('true');
    const bina = await line('Bina');
    expect(document.activeElement).toBe(bina);
    expect(screen.getByText('● unsaved changes')).toBeTruthy();
    await user.keyboard('{Control>}p{/Control}');
    expect(within(bina).getByTitle('Late (T)').getAttribute('aria-checked')).toBe('true');
    const notes = within(bina).getByLabelText('Notes');
    await user.click(notes);
    await user.keyboard('p');
    expect((notes as HTMLInputElement).value).toBe('p');
    expect(within(bina).getByTitle('Late (T)').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('Present 1').textContent).toBe('Present 1');
  });

  it('saves the marked rows by the save action even without changes', async () => {
    const { server } = setup();
    await line('Bina');
    fireEvent.keyDown(document.body, { key: 's', ctrlKey: true });
    await waitFor(() => expect(server.calls.some((c) => c.method === 'POST')).toBe(true));
    const post = server.calls.find((c) => c.method === 'POST');
    expect((post?.body as { rows: unknown[] }).rows).toEqual([
      { employee_id: 2, status: 'late', check_in: null, check_out: null, overtime_hours: null, notes: null },
    ]);
    expect(await screen.findByText('Attendance saved for 1 employee(s)')).toBeTruthy();
  });

  it('tells the user to mark someone first when nobody is marked', async () => {
    const server = fakeServer({ 'GET /attendances': { data: { data: { rows: [{ id: 1, name: 'Anil', attendance: null }] } } } });
    render(
      <InTab permissions={MANAGE}>
        <AttendanceScreen />
      </InTab>,
    );
    await screen.findByText('Anil');
    fireEvent.keyDown(document.body, { key: 's', ctrlKey: true });
    expect(await screen.findByText('Mark at least one employee first.')).toBeTruthy();
    expect(server.calls.some((c) => c.method === 'POST')).toBe(false);
  });

  it.each([
    ['Cancel', false],
    ['Discard', true],
  ])('asks before leaving unsaved marks for another date; %s', async (answer, moves) => {
    const { server, user } = setup();
    const anil = await line('Anil');
    const first = (screen.getByLabelText('Date') as HTMLInputElement).value;
    anil.focus();
    await user.keyboard('p');
    fireEvent.change(screen.getByLabelText('Date'), { target: { value: '2020-01-01' } });
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Discard unsaved attendance changes?')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: answer }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const asked = () => server.callsTo('GET /attendances').map((c) => (c.params as { date?: string }).date);
    if (moves) {
      await waitFor(() => expect((screen.getByLabelText('Date') as HTMLInputElement).value).toBe('2020-01-01'));
      await waitFor(() => expect(asked()).toContain('2020-01-01'));
      await waitFor(() => expect(screen.queryByText('● unsaved changes')).toBeNull());
    } else {
      expect((screen.getByLabelText('Date') as HTMLInputElement).value).toBe(first);
      expect(asked()).not.toContain('2020-01-01');
      expect(within(await line('Anil')).getByTitle('Present (P)').getAttribute('aria-checked')).toBe('true');
      expect(screen.getByText('● unsaved changes')).toBeTruthy();
    }
  });

  it('keeps unsaved marks when the same day is fetched again', async () => {
    let answers = 0;
    const server = fakeServer({
      'GET /attendances': () => {
        answers += 1;
        if (answers === 1) return { data: roster };
        // Someone else saved Anil absent and Chirag present meanwhile.
        const rows = roster.data.rows.map((r) =>
          r.id === 1 ? { ...r, attendance: { employee_id: 1, status: 'absent' } } : r.id === 3 ? { ...r, attendance: { employee_id: 3, status: 'present' } } : r,
        );
        return { data: { data: { rows } } };
      },
    });
    let client: QueryClient | null = null;
    function Grab() {
      client = useQueryClient();
      return null;
    }
    render(
      <InTab permissions={MANAGE}>
        <Grab />
        <AttendanceScreen />
      </InTab>,
    );
    const anil = await line('Anil');
    anil.focus();
    await userEvent.setup().keyboard('p');
    await act(async () => {
      await client?.invalidateQueries();
    });
    expect(server.callsTo('GET /attendances').length).toBeGreaterThanOrEqual(2);
    expect(within(await line('Anil')).getByTitle('Present (P)').getAttribute('aria-checked')).toBe('true');
    expect(within(await line('Anil')).getByTitle('Absent (A)').getAttribute('aria-checked')).toBe('false');
    expect(within(await line('Chirag')).getByTitle('Present (P)').getAttribute('aria-checked')).toBe('false');
    expect(screen.getByText('● unsaved changes')).toBeTruthy();
  });

  it('keeps a viewer read-only', async () => {
    setup(VIEW);
    const anil = await line('Anil');
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Mark all present' })).toBeNull();
    expect((within(anil).getByLabelText('Notes') as HTMLInputElement).disabled).toBe(true);
  });
});

describe('attendance just after midnight in India', () => {
  const tz = process.env.TZ;
  afterEach(() => {
    vi.useRealTimers();
    process.env.TZ = tz;
  });

  it('opens on the local date at 00:10 IST, not the UTC one', async () => {
    process.env.TZ = 'Asia/Kolkata';
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T00:10:00+05:30'));
    const server = fakeServer({ 'GET /attendances': { data: roster } });
    render(
      <InTab permissions={MANAGE}>
        <AttendanceScreen />
      </InTab>,
    );
    await screen.findByText('Anil');
    expect((screen.getByLabelText('Date') as HTMLInputElement).value).toBe('2026-03-01');
    expect(server.callsTo('GET /attendances')[0].params).toMatchObject({ date: '2026-03-01' });
  });
});

describe('payroll', () => {
  const rows = [
    { id: 1, employee_id: 1, employee: { name: 'Anil', employee_code: 'E1' }, period: '2026-11', status: 'paid', paid_on: '2026-12-01', net_salary: '1000' },
    { id: 2, employee_id: 2, employee: { name: 'Bina', employee_code: 'E2' }, period: '2026-11', status: 'draft', net_salary: 500 },
  ];

  it('offers only print on a paid row and approve on a draft', async () => {
    fakeServer({ 'GET /payrolls': { data: { data: rows } } });
    render(
      <InTab permissions={MANAGE}>
        <PayrollScreen />
      </InTab>,
    );
    const paid = (await screen.findByText('Anil')).closest('tr') as HTMLElement;
    expect(within(paid).getByLabelText('Print payslip')).toBeTruthy();
    expect(within(paid).queryByLabelText('Adjust')).toBeNull();
    expect(within(paid).queryByText('Approve')).toBeNull();
    expect(within(paid).queryByText('Mark paid')).toBeNull();
    const draft = screen.getByText('Bina').closest('tr') as HTMLElement;
    expect(within(draft).getByText('Approve')).toBeTruthy();
    expect(screen.getByText('2 employees · 1 paid')).toBeTruthy();
    expect(screen.getByText('1500.00')).toBeTruthy();
  });

  it.each([
    [MANAGE, /Click “Generate payroll”/],
    [VIEW, /^No payroll for \d{4}-\d{2}\.$/],
  ])('shows the empty month to %j', async (rights, text) => {
    fakeServer({ 'GET /payrolls': { data: { data: [] } } });
    render(
      <InTab permissions={rights}>
        <PayrollScreen />
      </InTab>,
    );
    expect(await screen.findByText(text)).toBeTruthy();
    expect(!!screen.queryByRole('button', { name: 'Generate payroll' })).toBe(rights === MANAGE);
  });

  function PrintFallback({ onPrint }: { onPrint: () => void }) {
    useShortcut('print', () => {
      onPrint();
    });
    return null;
  }

  it('prints the highlighted row by Ctrl+P and passes the key on when none is', async () => {
    fakeServer({ 'GET /payrolls': { data: { data: rows } } });
    const fallback = vi.fn();
    render(
      <InTab permissions={MANAGE}>
        <PrintFallback onPrint={fallback} />
        <PayrollScreen />
      </InTab>,
    );
    await screen.findByText('Anil');
    fireEvent.keyDown(document.body, { key: 'p', ctrlKey: true });
    expect(printed).toHaveLength(0);
    expect(fallback).toHaveBeenCalledTimes(1);

    fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'p', ctrlKey: true });
    expect(printed).toHaveLength(1);
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(printed[0].options).toMatchObject({ pageSize: 'A5', title: 'Payslip Anil 2026-11' });
    render(printed[0].element);
    expect(screen.getByText('PAYSLIP - NOVEMBER 2026')).toBeTruthy();
    expect(screen.getByText('Paid on: 01/12/2026')).toBeTruthy();
  });

  it('submits "Mark paid" by Ctrl+S inside its dialog', async () => {
    const approved = { id: 3, employee_id: 3, employee: { name: 'Chirag' }, period: '2026-11', status: 'approved', net_salary: 700 };
    const server = fakeServer({ 'GET /payrolls': { data: { data: [approved] } }, 'PUT /payrolls/3': { data: { data: { ...approved, status: 'paid' } } } });
    const user = userEvent.setup();
    render(
      <InTab permissions={MANAGE}>
        <PayrollScreen />
      </InTab>,
    );
    await user.click(within((await screen.findByText('Chirag')).closest('tr') as HTMLElement).getByText('Mark paid'));
    const dialog = await screen.findByRole('dialog');
    await user.selectOptions(within(dialog).getByLabelText('Paid from'), 'cash');
    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findByText('Salary marked paid for Chirag')).toBeTruthy();
    expect(server.callsTo('PUT /payrolls/3').map((c) => c.body)).toEqual([{ status: 'paid', payment_mode: 'cash' }]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it.each([
    ['paid', '2026-12-01', 'Paid on: 01/12/2026'],
    ['approved', null, null],
  ])('a %s payslip prints gross, deductions, the net as given and its paid date', (status, paidOn, paidLine) => {
    const slip = {
      id: 1,
      employee_id: 1,
      employee: { name: 'Anil', employee_code: 'E1' },
      period: '2026-11',
      status,
      paid_on: paidOn,
      basic: 1000,
      hra: '200',
      allowances: 50,
      overtime: 0,
      incentives: 10,
      bonus: 5,
      deductions: 100,
      advance: '20',
      net_salary: '999',
    };
    const { container } = render(<PayslipSheet row={slip} company={{ name: 'Demo Pharmacy' }} />);
    const text = container.textContent ?? '';
    expect(text).toContain('Gross earnings1,265.00');
    expect(text).toContain('Total deductions120.00');
    expect(text).toContain('Net salary: ₹ 999.00');
    if (paidLine) expect(text).toContain(paidLine);
    else expect(text).not.toContain('Paid on');
  });
});

describe('leave requests', () => {
  it('offers approve and reject on pending requests only and sends the date part', async () => {
    const server = fakeServer({
      'GET /leave-requests': page([
        { id: 1, employee_id: 1, employee: { name: 'Anil' }, leave_type: 'sick', status: 'pending', from_date: '2026-01-10T00:00:00Z', to_date: '2026-01-12' },
        { id: 2, employee_id: 2, employee: { name: 'Bina' }, leave_type: 'casual', status: 'approved', from_date: '2026-01-10', to_date: '2026-01-10' },
        { id: 3, employee_id: 3, employee: { name: 'Chirag' }, leave_type: 'casual', status: 'rejected', from_date: '2026-01-10', to_date: '2026-01-10' },
      ]),
      'PUT /leave-requests/1': { data: { data: {} } },
    });
    render(
      <InTab permissions={MANAGE}>
        <LeavesScreen />
      </InTab>,
    );
    const pending = (await screen.findByText('Anil')).closest('tr') as HTMLElement;
    for (const name of ['Bina', 'Chirag']) {
      const r = screen.getByText(name).closest('tr') as HTMLElement;
      expect(within(r).queryByTitle('Approve')).toBeNull();
      expect(within(r).queryByTitle('Reject')).toBeNull();
    }
    expect((screen.getByText('Chirag').closest('tr') as HTMLElement).className).toContain('row-muted');
    expect(within(pending).getByText('3')).toBeTruthy();
    fireEvent.click(within(pending).getByTitle('Approve'));
    expect(await screen.findByText('Leave approved')).toBeTruthy();
    const put = server.calls.find((c) => c.method === 'PUT');
    expect(put?.body).toMatchObject({ status: 'approved', from_date: '2026-01-10', to_date: '2026-01-12' });
  });
});
