// The cash scroll: a counter's shift with its bills as they are made, petty cash, bank
// deposits, the bills' delivery and digital-money marks, and the note-by-note closing;
// and the shifts of a period with their expected and counted cash.
import { useQueryClient } from '@tanstack/react-query';
import { DoorOpen, RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  DataTable,
  DateRange,
  PageHeader,
  SubTabs,
  defaultDateRange,
  formatDate,
  formatDateTime,
  formatNumber,
  toNumber,
  type Column,
  type DateRangeValue,
} from '../../kit';
import {
  SHIFT_BILL_FILTERS,
  filterBills,
  filterCounts,
  footerOf,
  shiftOnView,
  shiftOptions,
  type ShiftBill,
  type ShiftBillFilter,
  type ShiftsAnswer,
} from './cash-scroll';
import { DepositDialog, MarksDialog, OpenShiftDialog, PettyCashDialog } from './ShiftDialogs';
import { DetailsDialog } from './ShiftDetails';
import './cash-scroll.css';

const BILL_REFETCH_MS = 30_000;

type View = 'scroll' | 'report';
type Dialog = { kind: 'open' } | { kind: 'petty' } | { kind: 'deposit' } | { kind: 'details' } | { kind: 'marks'; bill: ShiftBill } | null;

export default function CashScrollScreen() {
  const [view, setView] = useState<View>('scroll');
  return view === 'scroll' ? <ScrollView view={view} setView={setView} /> : <ReportView view={view} setView={setView} />;
}

function Tabs({ view, setView }: { view: View; setView: (v: View) => void }) {
  return (
    <SubTabs<View>
      value={view}
      onChange={setView}
      items={[
        { value: 'scroll', label: 'Cash Scroll' },
        { value: 'report', label: 'Shiftwise Cash Control' },
      ]}
    />
  );
}

function ScrollView({ view, setView }: { view: View; setView: (v: View) => void }) {
  const { can } = useAuth();
  const tab = useTab();
  const client = useQueryClient();
  const [counter, setCounter] = useState('');
  const [chosen, setChosen] = useState<number | null>(null);
  const [filter, setFilter] = useState<ShiftBillFilter>('all');
  const [showMargin, setShowMargin] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);

  const shifts = useList<{ data?: ShiftsAnswer }>('/shifts', { counter: counter.trim() });
  const answer = shifts.isError ? null : (shifts.data?.data ?? null);
  const shift = shiftOnView(answer, chosen);
  const isOpenShift = !!shift && chosen === null && shift.id === answer?.current?.id;
  const bills = useList<{ data?: ShiftBill[] }>(shift ? `/shifts/${shift.id}/bills` : null, null, {
    refetchInterval: BILL_REFETCH_MS,
  });
  const billRows = useMemo(() => (bills.isError ? [] : (bills.data?.data ?? [])), [bills.data, bills.isError]);
  const counts = useMemo(() => filterCounts(billRows), [billRows]);
  const rows = useMemo(() => filterBills(billRows, filter), [billRows, filter]);
  const foot = footerOf(rows);

  // tab=deposit opens the deposit dialog once an open shift is known.
  const wantsDeposit = tab.params.tab === 'deposit';
  const handled = useRef(-1);
  const currentId = answer?.current?.id ?? null;
  useEffect(() => {
    if (wantsDeposit && currentId !== null && handled.current !== tab.nonce) {
      handled.current = tab.nonce;
      setChosen(null);
      setDialog({ kind: 'deposit' });
    }
  }, [wantsDeposit, currentId, tab.nonce]);

  const staleShifts = () => invalidatePrefixes(client, '/shifts');
  const close = () => setDialog(null);
  const marginCol = can('sales.margin') && showMargin;
  const columns = useMemo(() => billColumns(marginCol), [marginCol]);

  return (
    <div className="page cash-scroll">
      <PageHeader
        title="Cash Scroll"
        sub={<Tabs view={view} setView={setView} />}
        actions={
          <>
            <input
              className="input cash-counter"
              aria-label="Counter"
              placeholder="Counter (optional)"
              value={counter}
              onChange={(e) => {
                setCounter(e.target.value);
                setChosen(null);
              }}
            />
            {!answer?.current ? (
              <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'open' })}>
                <DoorOpen size={14} aria-hidden /> Open shift
              </button>
            ) : null}
            {shift ? (
              <>
                <button type="button" className="btn" onClick={() => void bills.refetch()}>
                  <RefreshCw size={14} aria-hidden /> Refresh
                </button>
                <button type="button" className="btn" onClick={() => setDialog({ kind: 'details' })}>
                  Details
                </button>
              </>
            ) : null}
            {isOpenShift ? (
              <>
                <button type="button" className="btn" onClick={() => setDialog({ kind: 'petty' })}>
                  P.Cash
                </button>
                <button type="button" className="btn" onClick={() => setDialog({ kind: 'deposit' })}>
                  Deposit in bank
                </button>
              </>
            ) : null}
            {can('sales.margin') ? (
              <label className="check">
                <input type="checkbox" checked={showMargin} onChange={(e) => setShowMargin(e.target.checked)} /> Show Margin
              </label>
            ) : null}
          </>
        }
      />
      {shifts.isLoading ? (
        <div className="muted">Loading shifts…</div>
      ) : (
        <div className="cash-shift-line">
          {shift || (answer?.recent.length ?? 0) > 0 ? (
            <label>
              Shift:{' '}
              <select
                className="input"
                aria-label="Shift"
                value={chosen === null ? '' : String(chosen)}
                onChange={(e) => setChosen(e.target.value ? Number(e.target.value) : null)}
              >
                {answer?.current ? null : <option value="">-</option>}
                {shiftOptions(answer).map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          {shift ? (
            <span className="muted">
              Opened {formatDateTime(shift.opened_at)}
              {shift.closed_at ? ` · closed ${formatDateTime(shift.closed_at)}` : ''} · opening cash ₹{formatNumber(shift.opening_cash)}
            </span>
          ) : (
            <span className="cash-none">No shift is open. Open a shift to start the cash scroll.</span>
          )}
        </div>
      )}
      {shift ? (
        <>
          <div className="cash-filters" role="group" aria-label="Quick filters">
            {SHIFT_BILL_FILTERS.map((f) => (
              <button
                key={f.key}
                type="button"
                className={f.key === filter ? 'btn btn-primary btn-sm' : 'btn btn-sm'}
                aria-pressed={f.key === filter}
                onClick={() => setFilter(f.key)}
              >
                {f.label} ({counts[f.key]})
              </button>
            ))}
          </div>
          <DataTable<ShiftBill>
            columns={columns}
            rows={rows}
            loading={bills.isLoading}
            fetching={bills.isFetching}
            tableId="cash-scroll"
            exportName="cash-scroll"
            rowClassName={(r) => (r.status === 'cancelled' ? 'muted' : undefined)}
            onRowOpen={(bill) => setDialog({ kind: 'marks', bill })}
          />
          <div className="cash-footer">
            <b>Bills: {foot.count}</b>
            <b>Amount: ₹{formatNumber(foot.amount)}</b>
            <span className="muted">Enter / double-click a bill: H = home delivery, M = digital money mode</span>
          </div>
        </>
      ) : null}
      {dialog?.kind === 'open' ? <OpenShiftDialog counter={counter} onClose={close} onDone={staleShifts} /> : null}
      {dialog?.kind === 'petty' && shift ? <PettyCashDialog shiftId={shift.id} onClose={close} onDone={staleShifts} /> : null}
      {dialog?.kind === 'deposit' && shift ? <DepositDialog shiftId={shift.id} onClose={close} onDone={staleShifts} /> : null}
      {dialog?.kind === 'marks' ? <MarksDialog bill={dialog.bill} onClose={close} onDone={() => void bills.refetch()} /> : null}
      {dialog?.kind === 'details' && shift ? (
        <DetailsDialog
          shift={shift}
          open={isOpenShift}
          denominations={answer?.denominations}
          onClose={close}
          onClosed={() => {
            setChosen(null);
            return staleShifts();
          }}
        />
      ) : null}
    </div>
  );
}

function billColumns(margin: boolean): Column<ShiftBill>[] {
  const cols: Column<ShiftBill>[] = [
    { key: 'bill_no', label: 'Bill No.', render: (r) => <b>{r.bill_no}</b> },
    { key: 'amount', label: 'Amount', type: 'money' },
    {
      key: 'mode',
      label: 'Mode',
      render: (r) => (
        <>
          {r.mode}
          {r.digital_mode ? (
            <>
              {' '}
              <Badge tone="blue">{r.digital_mode}</Badge>
            </>
          ) : null}
        </>
      ),
    },
    { key: 'user_name', label: 'User Name' },
    { key: 'time', label: 'Time' },
    { key: 'patient_name', label: 'Patient Name' },
    { key: 'cd_percent', label: 'CD%', type: 'number' },
    {
      key: 'delivery_man',
      label: 'Delv Man',
      render: (r) => (r.home_delivery ? <Badge tone="orange">H {r.delivery_man ?? ''}</Badge> : null),
      csv: (r) => (r.home_delivery ? `H ${r.delivery_man ?? ''}` : ''),
    },
    { key: 'doctor_name', label: 'Doctor Name' },
  ];
  if (margin) cols.push({ key: 'margin', label: 'Margin', type: 'money' });
  cols.push({
    key: 'flag',
    label: '',
    render: (r) =>
      r.status === 'cancelled' ? (
        <Badge tone="red">cancelled</Badge>
      ) : toNumber(r.returned) > 0 ? (
        <Badge tone="yellow">R {toNumber(r.returned).toFixed(2)}</Badge>
      ) : null,
    csv: (r) => (r.status === 'cancelled' ? 'cancelled' : toNumber(r.returned) > 0 ? `R ${toNumber(r.returned).toFixed(2)}` : ''),
  });
  return cols;
}

interface ReportRow {
  id: number;
  business_date: string;
  shift_no: number;
  counter_name: string | null;
  opened_at: string;
  closed_at: string | null;
  opened_by: string;
  bills: number;
  sales: number;
  opening_cash: number;
  expected_cash: number;
  counted_cash: number | null;
  difference: number | null;
  status: string;
}

const REPORT_COLUMNS: Column<ReportRow>[] = [
  { key: 'business_date', label: 'Date', render: (r) => formatDate(r.business_date), csv: (r) => formatDate(r.business_date) },
  { key: 'shift_no', label: 'Shift', type: 'number' },
  { key: 'counter_name', label: 'Counter' },
  { key: 'opened_at', label: 'Opened' },
  { key: 'closed_at', label: 'Closed' },
  { key: 'opened_by', label: 'By' },
  { key: 'bills', label: 'Bills', type: 'number' },
  { key: 'sales', label: 'Sales', type: 'money' },
  { key: 'opening_cash', label: 'Opening', type: 'money' },
  { key: 'expected_cash', label: 'Expected', type: 'money' },
  { key: 'counted_cash', label: 'Actual', type: 'money' },
  { key: 'difference', label: 'Difference', type: 'money' },
  { key: 'status', label: 'Status' },
];

function ReportView({ view, setView }: { view: View; setView: (v: View) => void }) {
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const report = useList<{ data?: ReportRow[] }>('/shifts/report', { from: range.from, to: range.to });
  return (
    <div className="page cash-scroll">
      <PageHeader title="Cash Scroll" sub={<Tabs view={view} setView={setView} />} />
      <DataTable<ReportRow>
        columns={REPORT_COLUMNS}
        rows={report.data?.data ?? []}
        loading={report.isLoading}
        fetching={report.isFetching}
        error={report.error}
        onRetry={() => void report.refetch()}
        tableId="shift-report"
        exportName="shiftwise-cash-control"
        toolbar={<DateRange value={range} onChange={setRange} />}
      />
    </div>
  );
}
