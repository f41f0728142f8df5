// The print centre: the branch's print-job log with retry, cancel and reprint, and a page of
// shortcuts to the screens that print other documents.
import { useQueryClient } from '@tanstack/react-query';
import { RefreshCw, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { usePaged, invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useOptionalWorkspace } from '../../core/workspace';
import { Badge, DataTable, PageHeader, SubTabs, formatDateTime, pagedRowsProps, useToast, type BadgeTone, type Column } from '../../kit';
import type { PrintJob, PrintJobSummary } from '../../print';
import { printJobAgain } from './print-again';
import './print-center.css';

export const JOB_STATUSES = ['pending', 'printing', 'completed', 'failed', 'cancelled'] as const;

export const JOB_TONES: Readonly<Record<string, BadgeTone>> = {
  pending: 'yellow',
  printing: 'blue',
  completed: 'green',
  failed: 'red',
  cancelled: 'gray',
};

const STATUS_LABELS: Readonly<Record<string, string>> = {
  pending: 'Pending',
  printing: 'Printing',
  completed: 'Completed',
  failed: 'Failed',
  cancelled: 'Cancelled',
};

type JobAction = 'retry' | 'cancel' | 'reprint';

/** The actions offered for a job in its status. */
export function jobActions(status: string): JobAction[] {
  const actions: JobAction[] = [];
  if (status === 'failed') actions.push('retry');
  if (status === 'pending' || status === 'printing' || status === 'failed') actions.push('cancel');
  if (status === 'completed' || status === 'cancelled') actions.push('reprint');
  return actions;
}

/** "{done} / {total}" for jobs of more than one unit, else empty. */
export function jobProgress(job: Pick<PrintJob, 'done_units' | 'total_units'>): string {
  const total = Number(job.total_units) || 0;
  return total > 1 ? `${Number(job.done_units) || 0} / ${total}` : '';
}

export function summaryLine(summary: PrintJobSummary | null | undefined): string {
  const n = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value) || 0);
  return (
    `${n(summary?.pending)} pending · ${n(summary?.printing)} printing · ` +
    `${n(summary?.completed)} completed · ${n(summary?.failed)} failed`
  );
}

interface ShortcutCard {
  title: string;
  module: string;
  params?: Record<string, unknown>;
  note: string;
}

export const PRINT_SHORTCUTS: readonly ShortcutCard[] = [
  { title: 'Invoice Printing', module: 'sales-history', note: 'Reprint bills - original / duplicate, GST / normal' },
  { title: 'Barcode Printing', module: 'labels', note: 'Item, batch, purchase, category, rack, stock, price-change labels' },
  { title: 'Label Designer', module: 'label-designer', note: 'Drag & drop barcode / shelf / rack labels' },
  { title: 'Bill Format & Designer', module: 'bill-format', note: 'Themes, half-page A4, Cash Memo / Bill No' },
  { title: 'Reports', module: 'reports', note: 'Print or PDF any report' },
  { title: 'Ledger', module: 'ledger', note: 'Party / account ledgers' },
  {
    title: 'Account Statements',
    module: 'ledger',
    params: { partyType: 'customer' },
    note: 'Customer / supplier statements - PDF, email, WhatsApp',
  },
  { title: 'Purchase', module: 'purchase-history', note: 'Purchase / GRN PDF' },
  { title: 'Stock', module: 'reports', params: { report: 'stock-valuation' }, note: 'Stock valuation & expiry reports' },
  { title: 'Prescription', module: 'prescriptions', note: 'Prescriptions and refill reminders' },
  { title: 'Employee Documents & Payslips', module: 'payroll', note: 'Payslips (HRMS)' },
  { title: 'Printers & Cash Drawer', module: 'printers', note: 'Thermal, network, label printer' },
];

type Tab = 'queue' | 'shortcuts';

export default function PrintCenterScreen() {
  const [tab, setTab] = useState<Tab>('queue');
  const [status, setStatus] = useState('');
  const extra = useMemo(() => (status ? { status } : {}), [status]);
  const paged = usePaged<PrintJob>('/print-jobs', extra, { per_page: 50 });
  const summary = (paged.query.data as { summary?: PrintJobSummary } | undefined)?.summary;
  const client = useQueryClient();
  const toast = useToast();
  const { session } = useAuth();
  const [busy, setBusy] = useState<number | null>(null);

  const act = async (job: PrintJob, action: JobAction) => {
    setBusy(job.id);
    try {
      const answer = await apiClient.post<{ data?: PrintJob }>(`/print-jobs/${job.id}/${action}`);
      if (action === 'cancel') {
        toast.success('Job cancelled.');
      } else {
        const next = answer.data?.data && typeof answer.data.data === 'object' ? answer.data.data : job;
        await printJobAgain(next, { company: session?.company ?? null, branch: session?.branch ?? null });
        toast.success('Sent to the printer.');
      }
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
      void invalidatePrefixes(client, '/print-jobs');
    }
  };

  const columns: Column<PrintJob>[] = [
    { key: 'created_at', label: 'Time', width: 140, render: (job) => formatDateTime(job.created_at) },
    { key: 'kind', label: 'Type' },
    { key: 'title', label: 'Job' },
    { key: 'progress', label: 'Progress', render: jobProgress, csv: jobProgress },
    { key: 'printer', label: 'Printer', render: (job) => job.printer || job.target || '', csv: (job) => job.printer || job.target || '' },
    {
      key: 'status',
      label: 'Status',
      render: (job) => (
        <Badge tone={JOB_TONES[job.status] ?? 'gray'} title={job.error ?? undefined}>
          {STATUS_LABELS[job.status] ?? job.status}
        </Badge>
      ),
      csv: (job) => job.status,
    },
    {
      key: 'error',
      label: 'Error',
      render: (job) => (job.error ? <small className="print-job-error">{job.error}</small> : null),
    },
    { key: 'user', label: 'By', hidden: true, render: (job) => job.user?.name ?? '', csv: (job) => job.user?.name ?? '' },
    {
      key: 'actions',
      label: '',
      csv: () => '',
      render: (job) => (
        <span className="row-actions">
          {jobActions(job.status).map((action) =>
            action === 'cancel' ? (
              <button
                key={action}
                type="button"
                className="icon-btn danger"
                title="Cancel"
                aria-label="Cancel"
                disabled={busy !== null}
                onClick={() => void act(job, action)}
              >
                <X size={14} />
              </button>
            ) : (
              <button key={action} type="button" className="btn btn-sm" disabled={busy !== null} onClick={() => void act(job, action)}>
                {action === 'retry' ? 'Retry' : 'Reprint'}
              </button>
            ),
          )}
        </span>
      ),
    },
  ];

  return (
    <div className="page print-center">
      <PageHeader
        title="Print Center"
        sub={<span data-testid="print-summary">{summaryLine(summary)}</span>}
        actions={
          <button type="button" className="btn" onClick={() => void paged.query.refetch()}>
            <RefreshCw size={14} /> Refresh
          </button>
        }
      />
      <SubTabs<Tab>
        value={tab}
        onChange={setTab}
        items={[
          { value: 'queue', label: 'Print queue' },
          { value: 'shortcuts', label: 'What to print' },
        ]}
      />
      {tab === 'queue' ? (
        <DataTable<PrintJob>
          tableId="print-jobs"
          exportName="print-jobs"
          columns={columns}
          {...pagedRowsProps(paged, { perPageChoice: true })}
          emptyText="Nothing printed yet."
          toolbar={
            <select
              className="input"
              aria-label="Status"
              value={status}
              onChange={(e) => {
                setStatus(e.target.value);
                paged.setPage(1);
              }}
            >
              <option value="">All jobs</option>
              {JOB_STATUSES.map((s) => (
                <option key={s} value={s}>
                  {STATUS_LABELS[s]}
                </option>
              ))}
            </select>
          }
        />
      ) : (
        <PrintShortcuts />
      )}
    </div>
  );
}

function PrintShortcuts() {
  const workspace = useOptionalWorkspace();
  const cards = PRINT_SHORTCUTS.filter((card) => {
    const module = workspace?.modules[card.module];
    return !!module && workspace.canOpen(module);
  });
  return (
    <div className="print-shortcuts">
      {cards.map((card) => (
        <button
          key={card.title}
          type="button"
          className="card print-shortcut"
          onClick={() => workspace?.open(card.module, card.params)}
        >
          <strong className="card-title">{card.title}</strong>
          <span className="muted">{card.note}</span>
        </button>
      ))}
      <div className="card print-shortcut-note">
        Every printed bill and label job is listed in the print queue: failed jobs can be retried, finished ones reprinted.
      </div>
    </div>
  );
}
