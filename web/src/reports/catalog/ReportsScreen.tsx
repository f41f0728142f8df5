// The standard reports: a keyboard list of the catalogue, the period (and one extra choice),
// the server's result in a table with totals (row reports a page at a time, with the totals of
// the whole period), A4 print of every row and the server's CSV and PDF files.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { errorMessage, fetchBlob } from '../../core/http';
import { saveBlob } from '../../core/download';
import { useAuth } from '../../core/session';
import { storageGet, storageSet } from '../../core/storage';
import { useTab } from '../../core/workspace';
import {
  cls,
  DataTable,
  DateRange,
  defaultDateRange,
  Money,
  PageHeader,
  PdfButton,
  printHtml,
  useShortcut,
  useToast,
  type Column,
  type DateRangeValue,
} from '../../kit';
import { ReportPrint } from './ReportPrint';
import {
  buildRun,
  csvFallbackName,
  DEFAULT_EXTRAS,
  extraLabel,
  formatCell,
  groupReports,
  initialReport,
  isNumeric,
  LAST_REPORT_KEY,
  pdfName,
  periodText,
  printPage,
  REPORT_CATALOG,
  runParams,
  sameRun,
  totalsRow,
  visibleReports,
  type ReportRun,
} from './report-catalog';
import { useReportRun } from './use-report-run';
import './reports.css';

type Row = Record<string, unknown>;

export default function ReportsScreen() {
  const { can, session } = useAuth();
  const tab = useTab();
  const toast = useToast();
  const visible = useMemo(() => visibleReports(can), [can]);
  const [selected, setSelected] = useState<string | null>(() => initialReport(storageGet(LAST_REPORT_KEY), visible));
  const [highlight, setHighlight] = useState(() => Math.max(0, visible.findIndex((r) => r.key === selected)));
  const [period, setPeriod] = useState<DateRangeValue>(() => defaultDateRange());
  const [extras, setExtras] = useState<Record<string, string>>({ ...DEFAULT_EXTRAS });
  const [run, setRun] = useState<ReportRun | null>(null);
  const [exporting, setExporting] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);

  const report = REPORT_CATALOG.find((r) => r.key === selected) ?? null;
  const view = useReportRun(run);
  const { result } = view;
  const current = selected ? buildRun(selected, period, extras) : null;
  const stale = !run || !sameRun(run, current);

  const select = (key: string) => {
    setSelected(key);
    setHighlight(Math.max(0, visible.findIndex((r) => r.key === key)));
    storageSet(LAST_REPORT_KEY, key);
    setRun(buildRun(key, period, extras));
  };
  const runNow = () => {
    if (current) setRun(current);
  };

  // Other screens open the tab on one report: select it and run it at once.
  const asked = typeof tab.params.report === 'string' ? tab.params.report : null;
  useEffect(() => {
    if (asked && visible.some((r) => r.key === asked)) select(asked);
    // Only a new parameter or nonce re-selects.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked, tab.nonce]);

  const { setTitle } = tab;
  useEffect(() => setTitle(report ? `Reports · ${report.label}` : 'Reports'), [report, setTitle]);

  useShortcut('reports', () => listRef.current?.focus());
  useShortcut('confirm', () => runNow());
  // Print carries every row of the run: a row report is read whole for it.
  const print = async () => {
    if (!result || !report || !run) return;
    try {
      const whole = await view.wholeResult();
      if (!whole) return;
      printHtml(<ReportPrint report={report} run={run} result={whole} company={session?.company} />, {
        pageSize: printPage(whole.columns?.length ?? 0).pageSize,
        title: report.label,
      });
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };
  useShortcut('print', () => {
    if (!result || !report || !run) return false;
    void print();
    return true;
  });

  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  if (visible.length === 0) {
    return (
      <div className="page">
        <PageHeader title="Reports" />
        <div className="state state-empty">You do not have access to any reports.</div>
      </div>
    );
  }

  const onListKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown') setHighlight((h) => Math.min(visible.length - 1, h + 1));
    else if (e.key === 'ArrowUp') setHighlight((h) => Math.max(0, h - 1));
    else if (e.key === 'Home') setHighlight(0);
    else if (e.key === 'End') setHighlight(visible.length - 1);
    else if (e.key === 'Enter') select(visible[highlight].key);
    else return;
    e.preventDefault();
  };

  const exportCsv = async () => {
    const target = run ?? current;
    if (!target) return;
    setExporting(true);
    try {
      const { blob, filename } = await fetchBlob(`/reports/${target.key}`, { ...runParams(target), format: 'csv' });
      saveBlob(blob, filename ?? csvFallbackName(target));
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setExporting(false);
    }
  };

  const columns: Column<Row>[] = (result?.columns ?? []).map((c) => ({
    key: c.key,
    label: c.label,
    sortable: true,
    align: isNumeric(c.type) ? 'right' : undefined,
    render: (row: Row) => (c.type === 'money' ? <Money value={row[c.key]} /> : formatCell(c.type, row[c.key])),
    csv: (row: Row) => (isNumeric(c.type) ? Number(row[c.key] ?? 0) : (row[c.key] as string | null | undefined)),
  }));
  const totals = result ? totalsRow(result.columns ?? [], result.totals) : null;
  const extra = report?.extra;

  return (
    <div className="page reports-page">
      <div className="reports-list" ref={listRef} tabIndex={0} role="listbox" aria-label="Reports" onKeyDown={onListKey}>
        <div className="reports-list-head">
          Reports <kbd>Ctrl+F</kbd>
        </div>
        {groupReports(visible).map((g) => (
          <div key={g.group} role="group" aria-label={g.group}>
            <div className="reports-group">{g.group}</div>
            {g.reports.map((r) => {
              const index = visible.indexOf(r);
              return (
                <div
                  key={r.key}
                  role="option"
                  data-index={index}
                  aria-selected={r.key === selected}
                  className={cls('reports-item', index === highlight && 'highlight', r.key === selected && 'selected')}
                  onClick={() => select(r.key)}
                >
                  {r.label}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      <div className="reports-body">
        <PageHeader
          title={report?.label ?? 'Reports'}
          sub={
            result && run
              ? `${periodText(run)}${extraLabel(run) ? ` · ${extraLabel(run)}` : ''} · ${view.rowCount} rows`
              : undefined
          }
          actions={
            <>
              <button type="button" className="btn btn-sm" title="Download full report as CSV (server)" disabled={exporting} onClick={() => void exportCsv()}>
                {exporting ? 'Exporting…' : 'CSV'}
              </button>
              <button type="button" className="btn btn-sm" title="Print (Ctrl+P)" disabled={!result} onClick={() => void print()}>
                Print <kbd>Ctrl+P</kbd>
              </button>
              {result && run ? (
                <PdfButton className="btn btn-sm" path={`/reports/${run.key}/pdf`} params={runParams(run)} name={pdfName(run)} />
              ) : null}
            </>
          }
        />
        <form
          className="reports-filters"
          onSubmit={(e) => {
            e.preventDefault();
            runNow();
          }}
        >
          <DateRange value={period} onChange={setPeriod} />
          {extra ? (
            <label className="field-inline">
              {extra.label}{' '}
              <select value={extras[extra.param]} onChange={(e) => setExtras((x) => ({ ...x, [extra.param]: e.target.value }))}>
                {extra.options.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          <button type="submit" className={cls('btn btn-sm', stale && 'btn-primary')}>
            Run
          </button>
          {run && stale ? <span className="muted">Filters changed - press Run</span> : null}
        </form>
        {!run ? (
          <div className="state state-empty">Pick a report and press Run (Enter).</div>
        ) : (
          <DataTable<Row>
            columns={columns}
            {...view.table}
            rowKey={(_row, i) => i}
            tableId={`report-${run.key}`}
            exportName={`${run.key}_${run.from}_${run.to}`}
            emptyText="No data for this period."
            footer={
              totals ? (
                <tr className="reports-totals">
                  {totals.map((t, i) => (
                    <td key={i} className={isNumeric(result?.columns?.[i]?.type ?? '') ? 'num' : undefined}>
                      {t}
                    </td>
                  ))}
                </tr>
              ) : null
            }
          />
        )}
      </div>
    </div>
  );
}
