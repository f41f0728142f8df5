// Report Printing: the server's long list of reports in groups, the filters each report
// declares, the result as a table with its totals, print, the server's CSV, page-made text
// and HTML files, a bar graph of the leading rows and the hour-wise sales.
import { ChevronRight } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage, fetchBlob } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  cls,
  Combobox,
  DataTable,
  DateRange,
  formatNumber,
  Modal,
  Money,
  PageHeader,
  printHtml,
  saveBlob,
  useShortcut,
  useToast,
  type Column,
  type ComboId,
} from '../../kit';
import { formatCell, isNumeric } from '../catalog/report-catalog';
import { ReportBarGraph } from './ReportBarGraph';
import { SmReportPrint } from './SmReportPrint';
import {
  buildReportParams,
  graphBars,
  groupReports,
  htmlReport,
  initialFilters,
  PARTY_TYPES,
  printPageSize,
  SCHEDULES,
  textReport,
  totalsItems,
  type ReportDefinition,
  type SmReportFilters,
  type SmReportResult,
} from './sm-report';
import './sm-reports.css';

type Row = Record<string, unknown>;

const PICKERS = [
  { name: 'supplier', path: '/suppliers', label: 'Supplier', clear: true },
  { name: 'customer', path: '/customers', label: 'Patient', clear: true },
  { name: 'item', path: '/items', label: 'Item', clear: true },
  { name: 'account', path: '/accounts', label: 'Account', clear: false, params: { include_parties: 1 } },
] as const;

const TEXT_INPUTS = [
  { name: 'days', label: 'Days', width: 70 },
  { name: 'amount', label: 'Amount over (₹)', width: 100 },
  { name: 'rate', label: 'Rate % p.a.', width: 70 },
] as const;

function save(text: string, type: string, name: string) {
  saveBlob(new Blob([text], { type }), name);
}

export default function SmReportsScreen() {
  const { session } = useAuth();
  const tab = useTab();
  const toast = useToast();
  const list = useList<{ data?: ReportDefinition[] }>('/samarth-reports');
  const reports = useMemo(() => list.data?.data ?? [], [list.data]);
  const [selected, setSelected] = useState<string | null>(null);
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const [filters, setFilters] = useState<SmReportFilters>(() => initialFilters());
  const [result, setResult] = useState<SmReportResult | null>(null);
  const [generating, setGenerating] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [graphOn, setGraphOn] = useState(false);
  const [hoursOpen, setHoursOpen] = useState(false);
  const labels = useRef<Record<string, string>>({});
  const panel = useRef<HTMLElement>(null);
  const latest = useRef(0);

  const report = reports.find((r) => r.key === selected) ?? null;
  const company = String(session?.company?.name ?? '');
  const wantsUsers = !!report?.filters.includes('users');
  const users = useList<{ data?: Array<{ id: number; name: string }> }>(wantsUsers ? '/users' : null, { per_page: 200 });

  const generate = useCallback(
    async (def: ReportDefinition, values: SmReportFilters) => {
      const request = ++latest.current;
      setGenerating(true);
      try {
        const { data } = await apiClient.get<{ data?: SmReportResult }>(`/samarth-reports/${def.key}`, {
          params: buildReportParams(def.filters, values),
        });
        if (request === latest.current) setResult(data?.data ?? null);
      } catch (error) {
        if (request === latest.current) toast.error(errorMessage(error));
      } finally {
        if (request === latest.current) setGenerating(false);
      }
    },
    [toast],
  );

  const select = (def: ReportDefinition) => {
    setSelected(def.key);
    setOpenGroup(def.group);
    setResult(null);
    setGraphOn(false);
    latest.current += 1;
    setGenerating(false);
    if (!def.filters.includes('account')) void generate(def, filters);
  };

  // Other screens and the menus open the tab on a report (again on each new nonce).
  const asked = typeof tab.params.report === 'string' ? tab.params.report : null;
  const askedKnown = reports.some((r) => r.key === asked);
  useEffect(() => {
    const def = reports.find((r) => r.key === asked);
    if (def) select(def);
    // Only a new parameter, nonce or the list's first arrival re-selects (not a refetch).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked, askedKnown, tab.nonce]);

  const askedTitle = typeof tab.params.title === 'string' && tab.params.title ? tab.params.title : null;
  const { setTitle } = tab;
  useEffect(() => {
    if (!report) setTitle('Report Printing');
    else setTitle(askedTitle && report.key === asked ? askedTitle : report.label);
  }, [report, asked, askedTitle, setTitle]);

  // The selected report stays in sight when the panel scrolls inside (a narrow workspace).
  useEffect(() => {
    panel.current?.querySelector('.sr-report.selected')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, openGroup]);

  const set = <K extends keyof SmReportFilters>(name: K, value: SmReportFilters[K]) =>
    setFilters((f) => ({ ...f, [name]: value }));

  const columns = result?.columns ?? [];
  const graph = result ? graphBars(result) : null;
  const totals = result ? totalsItems(result) : [];

  const print = () => {
    if (!result || !report) return false;
    const period = report.filters.includes('period') ? filters.period : null;
    printHtml(<SmReportPrint company={company} result={result} period={period} />, {
      pageSize: printPageSize(columns.length),
      title: result.title ?? report.label,
    });
    return true;
  };
  useShortcut('print', print);

  const exportCsv = async () => {
    if (!report) return;
    setExporting(true);
    try {
      const { blob } = await fetchBlob(`/samarth-reports/${report.key}`, { ...buildReportParams(report.filters, filters), format: 'csv' });
      saveBlob(blob, `${report.key}.csv`);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setExporting(false);
    }
  };

  const tableColumns: Column<Row>[] = columns.map((c) => ({
    key: c.key,
    label: c.label,
    sortable: true,
    type: c.type === 'money' ? 'money' : c.type === 'number' ? 'qty' : c.type === 'date' ? 'date' : undefined,
    align: isNumeric(c.type) ? 'right' : undefined,
    render: (row: Row) => (c.type === 'money' ? <Money value={row[c.key]} /> : formatCell(c.type, row[c.key])),
    csv: (row: Row) => (c.type === 'money' ? Number(row[c.key] ?? 0).toFixed(2) : (row[c.key] as string | number | null | undefined)),
  }));

  const has = (name: string) => !!report?.filters.includes(name);

  return (
    <div className="page sr-page">
      <nav className="sr-groups" aria-label="Reports" ref={panel}>
        {list.isLoading ? <div className="muted sr-loading">Loading…</div> : null}
        {groupReports(reports).map((g) => {
          const open = openGroup === g.group;
          return (
            <div key={g.group} className="sr-group">
              <button
                type="button"
                className="sr-group-head"
                aria-expanded={open}
                onClick={() => setOpenGroup(open ? null : g.group)}
              >
                <ChevronRight size={14} className={cls('sr-arrow', open && 'open')} aria-hidden />
                {g.group}
              </button>
              {open ? (
                <ul className="sr-reports">
                  {g.reports.map((r) => (
                    <li key={r.key}>
                      <button
                        type="button"
                        className={cls('sr-report', r.key === selected && 'selected')}
                        aria-current={r.key === selected ? 'true' : undefined}
                        onClick={() => select(r)}
                      >
                        {r.label}
                      </button>
                    </li>
                  ))}
                </ul>
              ) : null}
            </div>
          );
        })}
      </nav>
      <div className="sr-body">
        <PageHeader
          title={report?.label ?? 'Report Printing'}
          sub={report?.group}
          actions={
            report ? (
              <>
                <button
                  type="button"
                  className="btn btn-sm btn-primary"
                  disabled={generating}
                  onClick={() => void generate(report, filters)}
                >
                  Generate
                </button>
                {result ? (
                  <>
                    <button type="button" className="btn btn-sm" onClick={print}>
                      Print
                    </button>
                    <button type="button" className="btn btn-sm" disabled={exporting} onClick={() => void exportCsv()}>
                      Excel / CSV
                    </button>
                    <button
                      type="button"
                      className="btn btn-sm"
                      title="Text file (fixed columns)"
                      onClick={() => save(textReport(company, result), 'text/plain;charset=utf-8', `${report.key}.txt`)}
                    >
                      Text
                    </button>
                    <button
                      type="button"
                      className="btn btn-sm"
                      title="Web page (HTML)"
                      onClick={() => save(htmlReport(company, result), 'text/html;charset=utf-8', `${report.key}.html`)}
                    >
                      HTML
                    </button>
                    {graph ? (
                      <button
                        type="button"
                        className={cls('btn btn-sm', graphOn && 'btn-primary')}
                        aria-pressed={graphOn}
                        onClick={() => setGraphOn((on) => !on)}
                      >
                        Graph
                      </button>
                    ) : null}
                    {result.hours ? (
                      <button type="button" className="btn btn-sm" onClick={() => setHoursOpen(true)}>
                        Hour-wise
                      </button>
                    ) : null}
                  </>
                ) : null}
              </>
            ) : null
          }
        />
        {report && report.filters.length > 0 ? (
          <div className="sr-filters">
            {has('period') ? <DateRange value={filters.period} onChange={(v) => set('period', v)} /> : null}
            {has('asof') ? (
              <label className="field-inline">
                As on <input type="date" className="input input-sm" value={filters.asof} onChange={(e) => set('asof', e.target.value)} />
              </label>
            ) : null}
            {TEXT_INPUTS.filter((t) => has(t.name)).map((t) => (
              <label key={t.name} className="field-inline">
                {t.label}{' '}
                <input className="input input-sm" style={{ width: t.width }} value={filters[t.name]} onChange={(e) => set(t.name, e.target.value)} />
              </label>
            ))}
            {has('schedule') ? (
              <label className="field-inline">
                Schedule{' '}
                <select className="input input-sm" value={filters.schedule} onChange={(e) => set('schedule', e.target.value)}>
                  {SCHEDULES.map((s) => (
                    <option key={s} value={s}>
                      {s}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            {has('limit') ? (
              <label className="field-inline">
                Top <input className="input input-sm" style={{ width: 70 }} value={filters.limit} onChange={(e) => set('limit', e.target.value)} />
              </label>
            ) : null}
            {has('type') ? (
              <label className="field-inline">
                For{' '}
                <select className="input input-sm" value={filters.type} onChange={(e) => set('type', e.target.value)}>
                  {PARTY_TYPES.map((t) => (
                    <option key={t.value} value={t.value}>
                      {t.label}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            {PICKERS.filter((p) => has(p.name)).map((p) => (
              <div key={p.name} className="field-inline sr-picker">
                <span>{p.label}</span>
                <Combobox
                  aria-label={p.label}
                  path={p.path}
                  params={'params' in p ? p.params : undefined}
                  placeholder={p.clear ? 'All' : undefined}
                  allowClear={p.clear}
                  value={filters[p.name]}
                  valueLabel={labels.current[p.name] ?? null}
                  onChange={(id: ComboId | null, option) => {
                    labels.current[p.name] = option?.label ?? '';
                    set(p.name, id);
                  }}
                />
              </div>
            ))}
            {has('users') ? (
              <label className="field-inline sr-users">
                Users (none = all){' '}
                <select
                  className="input"
                  multiple
                  value={filters.users.map(String)}
                  onChange={(e) => set('users', Array.from(e.target.selectedOptions, (o) => Number(o.value)))}
                >
                  {(users.data?.data ?? []).map((u) => (
                    <option key={u.id} value={u.id}>
                      {u.name}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
          </div>
        ) : null}
        {!report ? (
          <div className="state state-empty">Choose a report from the list (same groups as SM ▸ Report Printing).</div>
        ) : generating && !result ? (
          <div className="state">Loading…</div>
        ) : result ? (
          <>
            {result.note ? <div className="alert alert-info">{result.note}</div> : null}
            {graphOn && graph ? <ReportBarGraph graph={graph} /> : null}
            <DataTable<Row>
              columns={tableColumns}
              rows={result.rows ?? []}
              rowKey={(_row, i) => i}
              localSearch
              fetching={generating}
              tableId={`sr-${report.key}`}
              exportName={report.key}
              footer={
                totals.length > 0 ? (
                  <tr className="sr-totals">
                    <td colSpan={Math.max(1, columns.length)}>
                      {totals.map((t, i) => (
                        <span key={i} className="sr-total">
                          {t.label}: <b>{t.value}</b>
                        </span>
                      ))}
                    </td>
                  </tr>
                ) : null
              }
            />
          </>
        ) : generating ? (
          <div className="state">Loading…</div>
        ) : null}
      </div>
      <Modal open={hoursOpen && !!result?.hours} onClose={() => setHoursOpen(false)} title="Hour-wise sales" size="md">
        <table className="table sr-hours">
          <thead>
            <tr>
              <th>Hour</th>
              <th className="num">No. of Bills</th>
              <th className="num">Amount</th>
              <th>Start Time</th>
              <th>End Time</th>
            </tr>
          </thead>
          <tbody>
            {(result?.hours ?? []).map((h) => (
              <tr key={h.hour}>
                <td>{h.hour}:00</td>
                <td className="num">{h.bills}</td>
                <td className="num">{formatNumber(h.amount)}</td>
                <td>{h.start_time}</td>
                <td>{h.end_time}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Modal>
    </div>
  );
}
