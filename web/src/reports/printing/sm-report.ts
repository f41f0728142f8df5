// The report-printing screen's rules: the filters a report declares and the parameters they
// send, cell formatting, the page-made text and HTML files, and the bars of the graph.
import { defaultDateRange, formatNumber, formatQty, today, toNumber, type DateRangeValue } from '../../kit';
import { formatCell, isNumeric, type ReportColumn } from '../catalog/report-catalog';

export { formatCell, groupReports } from '../catalog/report-catalog';

/** One report of the server's list. */
export interface ReportDefinition {
  key: string;
  label: string;
  group: string;
  filters: string[];
}

export interface HourRow {
  hour: number;
  bills: number;
  amount: number;
  start_time: string;
  end_time: string;
}

export interface SmReportResult {
  key?: string;
  title?: string;
  columns?: ReportColumn[];
  rows?: Array<Record<string, unknown>>;
  totals?: Record<string, unknown> | null;
  note?: string | null;
  hours?: HourRow[] | null;
}

/** One set of values for the whole tab, kept from report to report. */
export interface SmReportFilters {
  period: DateRangeValue;
  asof: string;
  days: string;
  amount: string;
  rate: string;
  schedule: string;
  limit: string;
  type: string;
  supplier: number | string | null;
  customer: number | string | null;
  item: number | string | null;
  account: number | string | null;
  users: Array<number | string>;
}

export function initialFilters(now: Date = new Date()): SmReportFilters {
  return {
    period: defaultDateRange(now),
    asof: today(),
    days: '90',
    amount: '10000',
    rate: '18',
    schedule: 'H1',
    limit: '50',
    type: 'customer',
    supplier: null,
    customer: null,
    item: null,
    account: null,
    users: [],
  };
}

/** The filter names in the order their controls are shown and their parameters built. */
export const FILTER_ORDER = [
  'period',
  'asof',
  'days',
  'amount',
  'rate',
  'schedule',
  'limit',
  'type',
  'supplier',
  'customer',
  'item',
  'account',
  'users',
] as const;

export const SCHEDULES = ['H', 'H1', 'X', 'G', 'narcotic'] as const;

export const PARTY_TYPES = [
  { value: 'customer', label: 'Patients' },
  { value: 'supplier', label: 'Suppliers' },
] as const;

const PICKED: Readonly<Record<string, 'supplier_id' | 'customer_id' | 'item_id' | 'account_id'>> = {
  supplier: 'supplier_id',
  customer: 'customer_id',
  item: 'item_id',
  account: 'account_id',
};

export type ReportParams = Record<string, string | number | Array<number | string>>;

/**
 * The request parameters of a report: its filters in the order of the table, so that the
 * as-on date replaces the period's end; pickers only when chosen, users only when any are.
 * Text inputs go as typed: the server checks them.
 */
export function buildReportParams(filters: readonly string[], values: SmReportFilters): ReportParams {
  const out: ReportParams = {};
  for (const name of FILTER_ORDER) {
    if (!filters.includes(name)) continue;
    if (name === 'period') {
      out.from = values.period.from;
      out.to = values.period.to;
    } else if (name === 'asof') out.to = values.asof;
    else if (name in PICKED) {
      const id = values[name as 'supplier' | 'customer' | 'item' | 'account'];
      if (id !== null && id !== undefined && id !== '') out[PICKED[name]] = id;
    } else if (name === 'users') {
      if (values.users.length > 0) out.users = [...values.users];
    } else out[name] = values[name as 'days' | 'amount' | 'rate' | 'schedule' | 'limit' | 'type'];
  }
  return out;
}

function hasTotals(result: SmReportResult): result is SmReportResult & { totals: Record<string, unknown> } {
  return !!result.totals && Object.keys(result.totals).length > 0;
}

/** A total in its column's format, or `formatNumber` when no column has its key. */
export function formatTotal(columns: readonly ReportColumn[], key: string, value: unknown): string {
  const column = columns.find((c) => c.key === key);
  return column ? formatCell(column.type, value) : formatNumber(value);
}

/** The footer's items: each total as its column's label (or key) and its value. */
export function totalsItems(result: SmReportResult): Array<{ label: string; value: string }> {
  if (!hasTotals(result)) return [];
  const columns = result.columns ?? [];
  return Object.entries(result.totals).map(([key, value]) => ({
    label: columns.find((c) => c.key === key)?.label ?? key,
    value: formatTotal(columns, key, value),
  }));
}

const TEXT_WIDTH_MAX = 40;

/** The fixed-column text file: company, title, labels, rule, rows, rule and the totals line. */
export function textReport(company: string, result: SmReportResult): string {
  const columns = result.columns ?? [];
  const rows = (result.rows ?? []).map((row) => columns.map((c) => formatCell(c.type, row[c.key])));
  const totals = hasTotals(result) ? result.totals : null;
  const totalsLine = columns.map((c, i) => (i === 0 ? 'TOTAL' : totals && c.key in totals ? formatCell(c.type, totals[c.key]) : ''));
  const widths = columns.map((c, i) =>
    Math.min(TEXT_WIDTH_MAX, Math.max(c.label.length, totalsLine[i].length, ...rows.map((r) => r[i].length))),
  );
  const line = (cells: readonly string[]) =>
    cells
      .map((cell, i) => {
        const cut = cell.slice(0, widths[i]);
        return isNumeric(columns[i].type) ? cut.padStart(widths[i]) : cut.padEnd(widths[i]);
      })
      .join('  ')
      .replace(/ +$/, '');
  const rule = widths.map((w) => '-'.repeat(w)).join('  ');
  const lines = [company, result.title ?? '', '', line(columns.map((c) => c.label)), rule, ...rows.map(line), rule];
  if (totals) lines.push(line(totalsLine));
  return lines.map((l) => `${l}\r\n`).join('');
}

export const HTML_REPORT_STYLE =
  'body{font:13px system-ui,sans-serif;margin:16px;color:#111}table{border-collapse:collapse;width:100%}th,td{border:1px solid #ccc;padding:4px 6px}th{background:#f2f4f7;text-align:left}';

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** A plain web page of the result; every text is escaped. */
export function htmlReport(company: string, result: SmReportResult): string {
  const columns = result.columns ?? [];
  const title = escapeHtml(result.title ?? '');
  const align = (c: ReportColumn) => (isNumeric(c.type) ? ' style="text-align:right"' : '');
  const head = columns.map((c) => `<th${align(c)}>${escapeHtml(c.label)}</th>`).join('');
  const body = (result.rows ?? [])
    .map((row) => `<tr>${columns.map((c) => `<td${align(c)}>${escapeHtml(formatCell(c.type, row[c.key]))}</td>`).join('')}</tr>`)
    .join('\n');
  let foot = '';
  if (hasTotals(result)) {
    const totals = result.totals;
    const cells = columns.map((c, i) => {
      const text = i === 0 ? 'TOTAL' : c.key in totals ? formatCell(c.type, totals[c.key]) : '';
      return `<td${align(c)}>${text ? `<b>${escapeHtml(text)}</b>` : ''}</td>`;
    });
    foot = `<tfoot><tr>${cells.join('')}</tr></tfoot>`;
  }
  return (
    '<!DOCTYPE html>\n<html><head><meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<title>${title}</title><style>${HTML_REPORT_STYLE}</style></head>\n<body>` +
    `<h2 style="margin:0">${escapeHtml(company)}</h2><h3 style="margin:4px 0 10px">${title}</h3>\n` +
    `<table><thead><tr>${head}</tr></thead><tbody>\n${body}\n</tbody>${foot}</table>\n</body></html>\n`
  );
}

export interface GraphBar {
  name: string;
  value: number;
  /** The filled part of the track, at least 0.5. */
  percent: number;
  text: string;
  hint: string;
}

export interface BarGraph {
  caption: string;
  bars: GraphBar[];
}

const GRAPH_BARS = 15;

/** The graph of the leading rows, or null when the result cannot give one. */
export function graphBars(result: SmReportResult): BarGraph | null {
  const columns = result.columns ?? [];
  const rows = result.rows ?? [];
  const label = columns.find((c) => c.type === 'text' || c.type === 'date');
  const value = columns.find((c) => c.type === 'money') ?? columns.find((c) => c.type === 'number');
  if (rows.length < 2 || !label || !value) return null;
  const money = value.type === 'money';
  const all = rows
    .map((row) => {
      const n = toNumber(row[value.key]);
      return { name: formatCell(label.type, row[label.key]) || '-', value: Number.isFinite(n) ? n : 0 };
    })
    .filter((bar) => bar.value > 0)
    .sort((a, b) => b.value - a.value)
    .slice(0, GRAPH_BARS);
  if (all.length === 0) return null;
  const largest = all[0].value;
  const bars = all.map((bar) => {
    const text = money ? formatNumber(bar.value) : formatQty(bar.value);
    return {
      ...bar,
      percent: Math.max(0.5, (bar.value * 100) / largest),
      text,
      hint: `${bar.name}: ${money ? '₹ ' : ''}${text}`,
    };
  });
  const top = rows.length > bars.length ? ` (top ${bars.length})` : '';
  return { caption: `${value.label} by ${label.label}${top}`, bars };
}

/** More than 8 columns print on A4 landscape. */
export function printPageSize(columnCount: number): 'A4' | 'A4 landscape' {
  return columnCount > 8 ? 'A4 landscape' : 'A4';
}
