// The night closing of a business day: the day's figures, the cash box counted against the
// expected cash, closing and reopening, the A5 day report and the server's PDF.
import { useQueryClient } from '@tanstack/react-query';
import { Ban, CreditCard, IndianRupee, Lock, LockOpen, Percent, Receipt, RefreshCw, Tag } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty, useTab } from '../../core/workspace';
import {
  Badge,
  DataTable,
  ErrorState,
  Kbd,
  Loading,
  PageHeader,
  PdfButton,
  Spinner,
  StatCard,
  cls,
  formatDate,
  formatDateTime,
  formatMoney,
  humanize,
  printHtml,
  today as todayText,
  toNumber,
  useDialogs,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import {
  NOTHING_COUNTED,
  TALLY_MARKS,
  TALLY_WORDS,
  anythingCounted,
  closeBody,
  closeMessage,
  closeSmallPrint,
  countedNotes,
  countedOf,
  differenceOf,
  entriesOf,
  parseCount,
  reopenedWarning,
  tallyState,
  viewDenominations,
  type CountMode,
  type DayCloseView,
  type DayClosing,
} from './day-close';
import { DayCloseReport } from './DayCloseReport';
import './day-close.css';

const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/;

export default function DayCloseScreen() {
  const tab = useTab();
  const { can, session } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const dateBox = useRef<HTMLInputElement>(null);
  const wanted = typeof tab.params.date === 'string' && ISO_DAY.test(tab.params.date) ? tab.params.date : null;
  const [date, setDateRaw] = useState<string>(wanted ?? todayText());
  const [mode, setMode] = useState<CountMode>('notes');
  const [counts, setCounts] = useState<Record<string, string>>({});
  const [total, setTotal] = useState('');
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const setDate = (next: string) => {
    if (!next || next === date) return;
    setDateRaw(next);
    setCounts({});
    setTotal('');
    setNotes('');
  };
  // The tab parameter is honoured each time the tab is opened with it.
  const { nonce } = tab;
  useEffect(() => {
    if (wanted) {
      setDateRaw(wanted);
      setCounts({});
      setTotal('');
      setNotes('');
    }
  }, [nonce, wanted]);

  const viewQuery = useList<{ data?: DayCloseView }>('/day-close', { date });
  const closings = useList<{ data?: DayClosing[] }>('/day-closings', { per_page: 31 });
  const view = viewQuery.data?.data && viewQuery.data.data.date === date ? viewQuery.data.data : null;
  const summary = view?.summary ?? null;
  const closing = view?.closing ?? null;
  const closed = closing?.status === 'closed';
  const values = useMemo(() => viewDenominations(view), [view]);
  const countState = { mode, values, counts, total };
  const counted = countedOf(countState);
  const expected = toNumber(summary?.cash?.expected);
  const difference = differenceOf(counted, expected);
  const tally = tallyState(difference);
  const mayClose = can('dayclose.close');

  useDirty(!closed && (anythingCounted(countState) || notes.trim() !== ''));

  const stale = () => invalidatePrefixes(client, '/day-close', '/day-closings');

  const closeDay = async () => {
    if (!view || !summary || closed || running.current || !mayClose) return;
    running.current = true;
    try {
      if (!anythingCounted(countState)) {
        const go = await dialogs.confirm(NOTHING_COUNTED, { danger: true, confirmText: 'Close with ₹ 0' });
        if (!go) return;
      }
      const ok = await dialogs.confirm(
        <>
          <p>{closeMessage(view.date, counted, expected, difference)}</p>
          <p className="small muted">{closeSmallPrint(view.date, difference)}</p>
        </>,
        { title: 'Close day', confirmText: 'Close day' },
      );
      if (!ok) return;
      setBusy(true);
      try {
        await apiClient.post('/day-close', closeBody(view.date, notes, countState));
        toast.success(`Day ${formatDate(view.date)} closed`);
        void stale();
      } catch (error) {
        toast.error(errorMessage(error));
      }
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const reopen = async () => {
    if (!closing || running.current) return;
    const reason = await dialogs.prompt(
      `Reopen ${formatDate(closing.business_date.slice(0, 10))}? Bills and vouchers can then be dated on this day again. Only the latest closed day can be reopened.`,
      { title: 'Reopen day', danger: true, confirmText: 'Reopen', label: 'Reason', required: true },
    );
    if (reason === null || reason.trim() === '') return;
    running.current = true;
    setBusy(true);
    try {
      await apiClient.post(`/day-closings/${closing.id}/reopen`, { reason: reason.trim() });
      toast.success('Day reopened');
      void stale();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const print = () => {
    if (!summary || !view) return;
    printHtml(
      <DayCloseReport view={view} company={session?.company?.name ?? ''} branch={session?.branch?.name ?? ''} />,
      { pageSize: 'A5', title: `Day close ${formatDate(view.date)}` },
    );
  };

  useShortcut('date', () => dateBox.current?.focus());
  useShortcut('confirm', () => void closeDay(), { enabled: !!view && !closed && mayClose });
  useShortcut('print', print, { enabled: !!summary });

  const branchName = session?.branch?.name ?? '';
  const sub = view?.last_closed_date ? `Last closed day: ${formatDate(view.last_closed_date)} · ${branchName}` : branchName;
  const isToday = date === todayText();

  return (
    <div className="page day-close">
      <PageHeader
        title="Day Close"
        sub={sub}
        actions={
          <>
            <button type="button" className="btn" disabled={viewQuery.isFetching} onClick={() => void viewQuery.refetch()}>
              {viewQuery.isFetching ? <Spinner /> : <RefreshCw size={14} aria-hidden />} Refresh
            </button>
            <button type="button" className="btn" disabled={!summary} onClick={print}>
              Print day report <Kbd k="Ctrl+P" />
            </button>
            {closing ? (
              <PdfButton path={`/day-closings/${closing.id}/pdf`} name={`day-close-${closing.business_date.slice(0, 10)}.pdf`} />
            ) : null}
          </>
        }
      >
        <label className="day-date">
          Date{' '}
          <input
            className="input"
            ref={dateBox}
            type="date"
            aria-label="Business date (F2)"
            title="F2"
            max={todayText()}
            value={date}
            onChange={(e) => setDate(e.target.value)}
          />
        </label>
        {!isToday ? (
          <button type="button" className="btn btn-sm" onClick={() => setDate(todayText())}>
            Today
          </button>
        ) : null}
        {closing ? (
          closing.status === 'closed' ? (
            <Badge tone="green">
              <Lock size={12} aria-hidden /> closed
            </Badge>
          ) : (
            <Badge tone="orange">reopened</Badge>
          )
        ) : null}
      </PageHeader>

      {viewQuery.isLoading || (!view && viewQuery.isFetching) ? (
        <Loading />
      ) : viewQuery.isError || !view || !summary ? (
        <ErrorState error={viewQuery.error} onRetry={() => void viewQuery.refetch()} />
      ) : (
        <div className="day-columns">
          <div className="day-main">
            <div className="day-cards">
              <StatCard icon={Receipt} color="blue" label="Bills" value={summary.sales.bills} />
              <StatCard icon={IndianRupee} color="green" label="Net sales" value={formatMoney(summary.sales.net)} />
              <StatCard icon={Percent} color="purple" label="Tax" value={formatMoney(summary.sales.tax)} />
              <StatCard icon={Tag} color="orange" label="Discount" value={formatMoney(summary.sales.discount)} />
              <StatCard icon={CreditCard} color="yellow" label="Credit sales" value={formatMoney(summary.sales.credit)} />
              <StatCard icon={Ban} color="red" label="Cancelled" value={summary.sales.cancelled} />
            </div>
            <div className="card">
              <div className="card-title">Sales by payment mode</div>
              {entriesOf(summary.sales.by_mode).length === 0 ? (
                <p className="muted">No payments on this day.</p>
              ) : (
                <table className="table table-plain">
                  <tbody>
                    {entriesOf(summary.sales.by_mode).map(([m, e]) => (
                      <tr key={m}>
                        <td>{humanize(m)}</td>
                        <td className="r">{e.count}</td>
                        <td className="r">{formatMoney(e.amount)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              {summary.sales.flagship_bills > 0 ? (
                <p className="small muted">{summary.sales.flagship_bills} flagship bill(s) - not counted in sales.</p>
              ) : null}
            </div>
            <div className="card">
              <div className="card-title">Returns, purchases &amp; vouchers</div>
              <table className="table table-plain">
                <tbody>
                  {entriesOf(summary.returns).length === 0 ? (
                    <tr>
                      <td>Returns</td>
                      <td className="r">0</td>
                      <td className="r">{formatMoney(0)}</td>
                    </tr>
                  ) : (
                    entriesOf(summary.returns).map(([m, e]) => (
                      <tr key={m}>
                        <td>Returns · {humanize(m)}</td>
                        <td className="r">{e.count}</td>
                        <td className="r">{formatMoney(e.amount)}</td>
                      </tr>
                    ))
                  )}
                  <tr>
                    <td>Purchases (entered today)</td>
                    <td className="r">{summary.purchases.bills}</td>
                    <td className="r">
                      {formatMoney(summary.purchases.net)} <span className="small muted">paid {formatMoney(summary.purchases.paid)}</span>
                    </td>
                  </tr>
                  {entriesOf(summary.vouchers).map(([t, e]) => (
                    <tr key={t}>
                      <td>{humanize(t)} vouchers</td>
                      <td className="r">{e.count}</td>
                      <td className="r">{formatMoney(e.amount)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </div>
          <div className="day-side">
            <div className="card">
              <div className="card-title">Cash box</div>
              <CashBox view={view} />
              {closed && closing ? (
                <ClosedFacts closing={closing} canReopen={can('dayclose.reopen')} busy={busy} onReopen={() => void reopen()} />
              ) : (
                <form
                  className="day-form"
                  onSubmit={(e) => {
                    e.preventDefault();
                    void closeDay();
                  }}
                >
                  {closing?.status === 'reopened' ? (
                    <div className="alert alert-warning" role="alert">
                      {reopenedWarning(closing, formatDateTime(closing.reopened_at))}
                    </div>
                  ) : null}
                  <div className="day-chips">
                    <button type="button" className={cls('chip', mode === 'notes' && 'active')} aria-pressed={mode === 'notes'} onClick={() => setMode('notes')}>
                      Count notes
                    </button>
                    <button type="button" className={cls('chip', mode === 'direct' && 'active')} aria-pressed={mode === 'direct'} onClick={() => setMode('direct')}>
                      Enter total
                    </button>
                  </div>
                  {mode === 'notes' ? (
                    <NoteRows values={values} counts={counts} setCounts={setCounts} counted={counted} />
                  ) : (
                    <label className="field">
                      <span className="field-label">Counted cash (₹)</span>
                      <input className="input" type="number" min={0} step={0.01} aria-label="Counted cash (₹)" value={total} onChange={(e) => setTotal(e.target.value)} />
                    </label>
                  )}
                  <div className={cls('day-diff', `tally-${tally}`)} data-testid="day-difference">
                    <span>Difference</span>
                    <b>{formatMoney(difference)}</b>
                    <span>{TALLY_WORDS[tally]}</span>
                  </div>
                  <p className="small muted">
                    A difference is posted to accounts as cash shortage (expense) or excess (other income) so the cash ledger equals the counted cash.
                  </p>
                  <label className="field">
                    <span className="field-label">Notes</span>
                    <textarea className="input" rows={2} maxLength={1000} value={notes} onChange={(e) => setNotes(e.target.value)} />
                  </label>
                  {mayClose ? (
                    <button type="submit" className="btn btn-primary btn-lg" disabled={busy}>
                      {busy ? <Spinner /> : <Lock size={16} aria-hidden />} Close day <Kbd k="Ctrl+Enter" />
                    </button>
                  ) : (
                    <p className="muted">You can view this day; closing needs the “dayclose.close” permission.</p>
                  )}
                </form>
              )}
            </div>
          </div>
        </div>
      )}
      <h3 className="day-recent-title">Recent closings</h3>
      <DataTable<DayClosing>
        columns={CLOSING_COLUMNS}
        rows={closings.data?.data ?? []}
        loading={closings.isLoading}
        error={closings.error}
        onRetry={() => void closings.refetch()}
        tableId="day-closings"
        exportName="day-closings"
        emptyText="No days closed yet."
        maxHeight={300}
        rowClassName={(r) => (r.business_date.slice(0, 10) === date ? 'row-hi' : undefined)}
        onRowSelect={(r) => (r ? setDate(r.business_date.slice(0, 10)) : undefined)}
        onRowOpen={(r) => setDate(r.business_date.slice(0, 10))}
      />
    </div>
  );
}

function CashBox({ view }: { view: DayCloseView }) {
  const c = view.closing;
  const frozen = c?.status === 'closed';
  const cash = view.summary?.cash;
  const figures = frozen
    ? { opening: c.opening_cash, in: c.cash_in, out: c.cash_out, expected: c.expected_cash }
    : { opening: cash?.opening, in: cash?.in, out: cash?.out, expected: cash?.expected };
  return (
    <table className="table table-plain day-cash">
      <tbody>
        <tr>
          <td>Opening cash</td>
          <td className="r">{formatMoney(figures.opening)}</td>
        </tr>
        <tr className="cash-in">
          <td>+ Cash in</td>
          <td className="r">{formatMoney(figures.in)}</td>
        </tr>
        <tr className="cash-out">
          <td>− Cash out</td>
          <td className="r">{formatMoney(figures.out)}</td>
        </tr>
        <tr className="cash-expected">
          <td>= Expected cash</td>
          <td className="r">{formatMoney(figures.expected)}</td>
        </tr>
      </tbody>
    </table>
  );
}

function ClosedFacts({ closing, canReopen, busy, onReopen }: { closing: DayClosing; canReopen: boolean; busy: boolean; onReopen: () => void }) {
  const tally = tallyState(closing.difference);
  return (
    <div className="day-closed">
      <div className="b">
        Counted cash <span className="r">{formatMoney(closing.counted_cash)}</span>
      </div>
      <div className={cls('b', `tally-${tally}`)}>
        Difference {formatMoney(closing.difference)} {TALLY_MARKS[tally]}
      </div>
      <div>
        Closed by {closing.closer?.name || '-'} · {formatDateTime(closing.closed_at)}
      </div>
      {closing.notes ? <div>Notes: {closing.notes}</div> : null}
      {countedNotes(closing.denominations).map((n) => (
        <div key={n.value} className="day-note">
          ₹{n.value} × {n.count} <span className="r">{formatMoney(n.amount)}</span>
        </div>
      ))}
      {canReopen ? (
        <button type="button" className="btn btn-danger" disabled={busy} onClick={onReopen}>
          <LockOpen size={14} aria-hidden /> Reopen day
        </button>
      ) : null}
    </div>
  );
}

function NoteRows({
  values,
  counts,
  setCounts,
  counted,
}: {
  values: readonly number[];
  counts: Record<string, string>;
  setCounts: (f: (c: Record<string, string>) => Record<string, string>) => void;
  counted: number;
}) {
  const boxes = useRef<Array<HTMLInputElement | null>>([]);
  return (
    <table className="table table-plain day-notes">
      <tbody>
        {values.map((v, i) => {
          const key = String(v);
          const n = toNumber(counts[key] ?? '');
          return (
            <tr key={key}>
              <td>₹{v} ×</td>
              <td>
                <input
                  className="input"
                  ref={(el) => {
                    boxes.current[i] = el;
                  }}
                  type="number"
                  min={0}
                  step={1}
                  inputMode="numeric"
                  aria-label={`Count of ₹${v}`}
                  value={counts[key] ?? ''}
                  onChange={(e) => {
                    const text = parseCount(e.target.value);
                    setCounts((c) => ({ ...c, [key]: text }));
                  }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      boxes.current[i + 1]?.focus();
                    }
                  }}
                />
              </td>
              <td className="r">{n > 0 ? formatMoney(v * n) : ''}</td>
            </tr>
          );
        })}
        <tr className="b">
          <td colSpan={2}>Counted</td>
          <td className="r">{formatMoney(counted)}</td>
        </tr>
      </tbody>
    </table>
  );
}

const CLOSING_COLUMNS: Column<DayClosing>[] = [
  {
    key: 'business_date',
    label: 'Date',
    render: (r) => formatDate(r.business_date.slice(0, 10)),
    csv: (r) => formatDate(r.business_date.slice(0, 10)),
  },
  { key: 'expected_cash', label: 'Expected', type: 'money' },
  { key: 'counted_cash', label: 'Counted', type: 'money' },
  {
    key: 'difference',
    label: 'Difference',
    align: 'right',
    render: (r) => <span className={`tally-${tallyState(r.difference)}`}>{formatMoney(r.difference)}</span>,
    csv: (r) => toNumber(r.difference),
  },
  {
    key: 'status',
    label: 'Status',
    render: (r) => <Badge tone={r.status === 'closed' ? 'green' : 'orange'}>{r.status}</Badge>,
    csv: (r) => r.status,
  },
  { key: 'closer', label: 'Closed by', render: (r) => r.closer?.name ?? '', csv: (r) => r.closer?.name ?? '' },
  { key: 'closed_at', label: 'Closed at', render: (r) => formatDateTime(r.closed_at), csv: (r) => r.closed_at },
];
