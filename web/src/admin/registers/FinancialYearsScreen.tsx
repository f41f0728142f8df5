// "Financial Years": which year is current (new documents are numbered in it) and which are
// locked against changes. Every change reloads the session, whose year the date presets read.
import { useQueryClient } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useCallback, useMemo, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { useAuth } from '../../core/session';
import {
  Badge,
  Checkbox,
  DataTable,
  Field,
  Kbd,
  Modal,
  PageHeader,
  formatDate,
  useDialogs,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import { nextYearName, yearDates, yearStatusWords } from './registers';

export interface FinancialYear {
  id: number;
  name: string;
  start_date: string;
  end_date: string;
  is_current?: boolean;
  is_locked?: boolean;
}

interface YearForm {
  name: string;
  start_date: string;
  end_date: string;
  is_current: boolean;
}

const ACTIONS = {
  current: {
    question: (n: string) => `Make ${n} the current financial year? New documents will be numbered in this year.`,
    body: { is_current: true },
    done: (n: string) => `${n} is now the current year`,
  },
  lock: {
    question: (n: string) => `Lock ${n}? Entries dated in this year can no longer be changed.`,
    body: { is_locked: true },
    done: (n: string) => `${n} locked`,
  },
  unlock: {
    question: (n: string) => `Unlock ${n}? Entries in this period can be edited again.`,
    body: { is_locked: false },
    done: (n: string) => `${n} unlocked`,
  },
} as const;

/** The dialog's starting values: the next year's name with its dates. */
export function freshYearForm(years: readonly FinancialYear[], today: Date = new Date()): YearForm {
  const name = nextYearName(years, today);
  const dates = yearDates(name);
  return { name, start_date: dates?.start_date ?? '', end_date: dates?.end_date ?? '', is_current: false };
}

function NewYearDialog({ years, open, onClose, onCreated }: { years: readonly FinancialYear[]; open: boolean; onClose: () => void; onCreated: () => void }) {
  const toast = useToast();
  const [form, setForm] = useState<YearForm>(() => freshYearForm(years));
  const [errors, setErrors] = useState<Record<string, string[]>>({});
  const [saving, setSaving] = useState(false);
  const running = useRef(false);

  const create = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setSaving(true);
    try {
      await apiClient.post('/financial-years', form);
      toast.success(`Financial year ${form.name} created`);
      onCreated();
      onClose();
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      running.current = false;
      setSaving(false);
    }
  }, [form, toast, onCreated, onClose]);

  useShortcut('save', () => void create(), { enabled: open });
  useShortcut('confirm', () => void create(), { enabled: open });

  const setName = (name: string) => {
    const dates = yearDates(name);
    setForm((f) => ({ ...f, name, ...(dates ?? {}) }));
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      title="New financial year"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Escape" />
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void create()}>
            {saving ? 'Saving…' : 'Create'} <Kbd action="save" />
          </button>
        </>
      }
    >
      <form
        className="form-grid fy-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <Field label="Name" required span={2} error={errors.name} hint="e.g. 2026-27 - dates fill automatically">
          <input className="input" value={form.name} maxLength={20} onChange={(e) => setName(e.target.value)} autoFocus />
        </Field>
        <Field label="Start date" required error={errors.start_date}>
          <input className="input" type="date" value={form.start_date} onChange={(e) => setForm((f) => ({ ...f, start_date: e.target.value }))} />
        </Field>
        <Field label="End date" required error={errors.end_date}>
          <input className="input" type="date" value={form.end_date} onChange={(e) => setForm((f) => ({ ...f, end_date: e.target.value }))} />
        </Field>
        <div className="span-2">
          <Checkbox label="Make this the current financial year" checked={form.is_current} onChange={(v) => setForm((f) => ({ ...f, is_current: v }))} />
        </div>
        {form.start_date && form.end_date ? (
          <p className="muted span-2">
            {formatDate(form.start_date)} → {formatDate(form.end_date)}
          </p>
        ) : null}
        <button type="submit" hidden />
      </form>
    </Modal>
  );
}

export default function FinancialYearsScreen() {
  const { can, refresh } = useAuth();
  const mayManage = can('settings.manage');
  const dialogs = useDialogs();
  const toast = useToast();
  const client = useQueryClient();
  const query = useList<{ data?: FinancialYear[] }>('/financial-years');
  const years = useMemo(() => query.data?.data ?? [], [query.data]);
  const [dialog, setDialog] = useState(0);

  const changed = useCallback(() => {
    void invalidatePrefixes(client, '/financial-years');
    void refresh().catch(() => {});
  }, [client, refresh]);

  const act = useCallback(
    async (year: FinancialYear, kind: keyof typeof ACTIONS) => {
      const action = ACTIONS[kind];
      if (!(await dialogs.confirm(action.question(year.name)))) return;
      try {
        await apiClient.put(`/financial-years/${year.id}`, action.body);
        toast.success(action.done(year.name));
        changed();
      } catch (error) {
        toast.error(errorMessage(error));
      }
    },
    [dialogs, toast, changed],
  );

  useShortcut('new', () => setDialog((d) => d + 1), { enabled: mayManage });

  const columns = useMemo<Column<FinancialYear>[]>(
    () => [
      { key: 'name', label: 'Name', render: (y) => <strong>{y.name}</strong> },
      { key: 'start_date', label: 'Start', type: 'date' },
      { key: 'end_date', label: 'End', type: 'date' },
      {
        key: 'status',
        label: 'Status',
        render: (y) => (
          <>
            {y.is_current ? <Badge tone="green">current</Badge> : null} {y.is_locked ? <Badge tone="red">locked</Badge> : null}
          </>
        ),
        csv: (y) => yearStatusWords(y).join(' '),
      },
      ...(mayManage
        ? [
            {
              key: '_actions',
              label: '',
              align: 'right' as const,
              csv: () => '',
              render: (y: FinancialYear) => (
                <span className="row-actions">
                  {y.is_current ? null : (
                    <button type="button" className="btn btn-sm" onClick={() => void act(y, 'current')}>
                      Set current
                    </button>
                  )}
                  <button type="button" className="btn btn-sm" onClick={() => void act(y, y.is_locked ? 'unlock' : 'lock')}>
                    {y.is_locked ? 'Unlock' : 'Lock'}
                  </button>
                </span>
              ),
            },
          ]
        : []),
    ],
    [mayManage, act],
  );

  return (
    <div className="page">
      <PageHeader
        title="Financial Years"
        sub="Indian FY runs 1 April – 31 March"
        actions={
          mayManage ? (
            <button type="button" className="btn btn-primary" onClick={() => setDialog((d) => d + 1)}>
              <Plus size={14} /> New year <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <DataTable<FinancialYear>
        columns={columns}
        rows={years}
        rowKey={(y) => y.id}
        loading={query.isLoading}
        error={query.error}
        onRetry={() => void query.refetch()}
        tableId="financial-years"
        exportName="financial-years"
        rowClassName={(y) => (y.is_current ? 'row-valid' : undefined)}
      />
      {dialog > 0 ? <NewYearDialog key={dialog} years={years} open onClose={() => setDialog(0)} onCreated={changed} /> : null}
    </div>
  );
}
