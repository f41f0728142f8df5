// "Payroll": the month's salaries from attendance; adjust, approve, mark paid, print payslips.
import { useQueryClient } from '@tanstack/react-query';
import { Pencil, Printer } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { useAuth } from '../../core/session';
import {
  DataTable,
  formatNumber,
  formatQty,
  Modal,
  PageHeader,
  printHtml,
  StatusBadge,
  toNumber,
  useDialogs,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import '../hr.css';
import { PayslipSheet } from './PayslipSheet';
import {
  adjustBody,
  adjustValues,
  ADJUST_FIELDS,
  currentMonth,
  employeeName,
  footerSums,
  generateQuestion,
  PAYROLL_AMOUNTS,
  rowActionsFor,
  type AdjustKey,
  type Payslip,
} from './payroll-rules';

/** Save and confirm keys of a dialog; registered inside the dialog's own scope, where its keys go. */
function SubmitKeys({ onSubmit }: { onSubmit: () => void }) {
  useShortcut('save', () => onSubmit());
  useShortcut('confirm', () => onSubmit());
  return null;
}

export default function PayrollScreen() {
  const { can, session } = useAuth();
  const mayManage = can('hrms.manage');
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const [period, setPeriod] = useState(currentMonth);
  const list = useList<{ data?: Payslip[] }>('/payrolls', { period });
  const rows = useMemo(() => list.data?.data ?? [], [list.data]);
  const [current, setCurrent] = useState<Payslip | null>(null);
  const [busy, setBusy] = useState<number | null>(null);
  const [generating, setGenerating] = useState(false);
  const [paying, setPaying] = useState<Payslip | null>(null);
  const [mode, setMode] = useState<'bank' | 'cash'>('bank');
  const [adjusting, setAdjusting] = useState<Payslip | null>(null);
  const [values, setValues] = useState<Record<AdjustKey, string>>({ incentives: '', bonus: '', advance: '', deductions: '' });
  const [errors, setErrors] = useState<Record<string, string[]>>({});
  const periodInput = useRef<HTMLInputElement>(null);

  const refresh = () => invalidatePrefixes(client, '/payrolls', '/dashboard', '/accounts', '/ledger');

  function print(row: Payslip) {
    printHtml(<PayslipSheet row={row} company={session?.company ?? null} branchAddress={session?.branch?.address} />, {
      pageSize: 'A5',
      title: `Payslip ${employeeName(row)} ${row.period}`,
    });
  }

  async function generate() {
    if (!(await dialogs.confirm(generateQuestion(period, rows.length > 0), { confirmText: 'Generate' }))) return;
    setGenerating(true);
    try {
      const answer = await apiClient.post<{ message?: string }>('/payrolls/generate', { period });
      toast.success(answer.data?.message || 'Payroll generated');
      void invalidatePrefixes(client, '/payrolls', '/dashboard');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setGenerating(false);
    }
  }

  async function change(row: Payslip, body: Record<string, unknown>, success: string): Promise<boolean> {
    setBusy(row.id);
    try {
      await apiClient.put(`/payrolls/${row.id}`, body);
      toast.success(success);
      void refresh();
      return true;
    } catch (error) {
      setErrors(validationErrors(error) ?? {});
      toast.error(errorMessage(error));
      return false;
    } finally {
      setBusy(null);
    }
  }

  async function pay() {
    if (!paying || busy !== null) return;
    if (await change(paying, { status: 'paid', payment_mode: mode }, `Salary marked paid for ${employeeName(paying)}`)) setPaying(null);
  }

  async function saveAdjust() {
    if (!adjusting || busy !== null) return;
    if (await change(adjusting, adjustBody(values), 'Payroll updated')) setAdjusting(null);
  }

  useShortcut('date', () => periodInput.current?.focus());
  useShortcut('print', () => {
    if (!current || paying || adjusting) return false;
    print(current);
    return true;
  });

  const paid = rows.filter((r) => r.status === 'paid').length;
  const sums = footerSums(rows);

  const columns: Column<Payslip>[] = [
    { key: 'code', label: 'Code', className: 'mono', render: (r) => r.employee?.employee_code ?? '', csv: (r) => r.employee?.employee_code ?? '' },
    { key: 'employee', label: 'Employee', render: (r) => employeeName(r), csv: (r) => employeeName(r) },
    {
      key: 'present_days',
      label: 'Present',
      render: (r) => `${formatQty(r.present_days)} / ${formatQty(r.working_days)}`,
      csv: (r) => toNumber(r.present_days),
    },
    ...PAYROLL_AMOUNTS.map(
      (a): Column<Payslip> => ({
        key: a.key,
        label: a.label,
        type: 'money',
        ...(a.bold ? { render: (r: Payslip) => <b>{formatNumber(r[a.key])}</b> } : {}),
      }),
    ),
    { key: 'status', label: 'Status', render: (r) => <StatusBadge status={String(r.status)} />, csv: (r) => String(r.status) },
    { key: 'paid_on', label: 'Paid on', type: 'date' },
    {
      key: 'actions',
      label: '',
      render: (r) => {
        const offer = rowActionsFor(r, mayManage);
        const running = busy === r.id;
        return (
          <span className="hr-actions">
            <button type="button" className="icon-btn" title="Print payslip (Ctrl+P)" aria-label="Print payslip" disabled={running} onClick={() => print(r)}>
              <Printer size={15} />
            </button>
            {offer.adjust ? (
              <button
                type="button"
                className="icon-btn"
                title="Adjust incentives / bonus / advance"
                aria-label="Adjust"
                disabled={running}
                onClick={() => {
                  setErrors({});
                  setValues(adjustValues(r));
                  setAdjusting(r);
                }}
              >
                <Pencil size={15} />
              </button>
            ) : null}
            {offer.approve ? (
              <button type="button" className="btn btn-sm" disabled={running} onClick={() => void change(r, { status: 'approved' }, `Payroll approved for ${employeeName(r)}`)}>
                Approve
              </button>
            ) : null}
            {offer.pay ? (
              <button
                type="button"
                className="btn btn-sm btn-success"
                disabled={running}
                onClick={() => {
                  setMode('bank');
                  setPaying(r);
                }}
              >
                Mark paid
              </button>
            ) : null}
          </span>
        );
      },
    },
  ];

  const footer =
    rows.length > 0 ? (
      <tr className="hr-foot">
        <td colSpan={3}>
          <b>Total ({rows.length})</b>
        </td>
        {PAYROLL_AMOUNTS.map((a) => (
          <td key={a.key} className="hr-num">
            {sums[a.key].toFixed(2)}
          </td>
        ))}
        <td colSpan={3} />
      </tr>
    ) : null;

  return (
    <div className="page">
      <PageHeader
        title="Payroll"
        sub={rows.length > 0 ? `${rows.length} employees · ${paid} paid` : undefined}
        actions={
          mayManage ? (
            <button type="button" className="btn btn-primary" disabled={generating} onClick={() => void generate()}>
              {generating ? 'Generating…' : 'Generate payroll'}
            </button>
          ) : null
        }
      >
        <label className="hr-inline">
          <span>Period</span>
          <input
            ref={periodInput}
            type="month"
            className="input"
            aria-label="Period"
            title="Period (F2)"
            value={period}
            onChange={(e) => {
              if (e.target.value) setPeriod(e.target.value);
            }}
          />
        </label>
      </PageHeader>
      <DataTable<Payslip>
        columns={columns}
        rows={rows}
        loading={list.isLoading}
        error={list.error}
        onRetry={() => void list.refetch()}
        localSearch
        tableId="payrolls"
        exportName={`payroll-${period}`}
        rowClassName={(r) => (r.status === 'paid' ? 'row-valid' : undefined)}
        onRowSelect={setCurrent}
        onRowOpen={print}
        footer={footer}
        emptyText={mayManage ? `No payroll for ${period}. Click “Generate payroll”.` : `No payroll for ${period}.`}
      />
      <Modal
        open={!!paying}
        onClose={() => setPaying(null)}
        size="sm"
        title="Mark salary paid"
        footer={
          <>
            <button type="button" className="btn" onClick={() => setPaying(null)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={() => void pay()}>
              Mark paid
            </button>
          </>
        }
      >
        {paying ? (
          <>
            <SubmitKeys onSubmit={() => void pay()} />
            <p>
              Pay <b>{employeeName(paying)}</b> net salary <b>₹{formatNumber(paying.net_salary)}</b> for {paying.period}?
            </p>
            <p className="muted">Posts a salary payment voucher dated today. Paid payroll cannot be changed.</p>
            <label className="field">
              <span className="field-label">Paid from</span>
              <select className="input" aria-label="Paid from" value={mode} onChange={(e) => setMode(e.target.value === 'cash' ? 'cash' : 'bank')}>
                <option value="bank">Bank</option>
                <option value="cash">Cash</option>
              </select>
            </label>
          </>
        ) : null}
      </Modal>
      <Modal
        open={!!adjusting}
        onClose={() => setAdjusting(null)}
        size="sm"
        title={adjusting ? `Adjust payroll - ${employeeName(adjusting)}` : ''}
        footer={
          <>
            <button type="button" className="btn" onClick={() => setAdjusting(null)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={() => void saveAdjust()}>
              Save
            </button>
          </>
        }
      >
        <SubmitKeys onSubmit={() => void saveAdjust()} />
        <div className="form-grid hr-two">
          {ADJUST_FIELDS.map((f) => (
            <label key={f.key} className="field">
              <span className="field-label">{f.label}</span>
              <input
                type="number"
                className="input"
                aria-label={f.label}
                min={0}
                step={0.01}
                value={values[f.key]}
                onChange={(e) => setValues((v) => ({ ...v, [f.key]: e.target.value }))}
              />
              {errors[f.key]?.[0] ? <span className="field-error">{errors[f.key][0]}</span> : null}
            </label>
          ))}
        </div>
        <p className="muted">Net salary is recalculated by the server.</p>
      </Modal>
    </div>
  );
}
