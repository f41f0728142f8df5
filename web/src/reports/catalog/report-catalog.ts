// The standard reports: the fixed catalogue, who sees which, the run request, and how a
// result is written in the table, the print and the file names.
import { formatDate, formatNumber, formatQty, toNumber } from '../../kit';

export interface ExtraFilter {
  param: 'schedule' | 'type';
  label: string;
  options: ReadonlyArray<{ value: string; label: string }>;
}

export interface CatalogReport {
  key: string;
  label: string;
  group: string;
  financial?: boolean;
  extra?: ExtraFilter;
  /** Its rows grow with the shop's history: the server sends them a page at a time. */
  paged?: boolean;
}

const SCHEDULE: ExtraFilter = {
  param: 'schedule',
  label: 'Schedule',
  options: [
    { value: 'H1', label: 'Schedule H1' },
    { value: 'H', label: 'Schedule H' },
    { value: 'X', label: 'Schedule X' },
    { value: 'narcotic', label: 'Narcotic (NDPS)' },
  ],
};

const PARTY: ExtraFilter = {
  param: 'type',
  label: 'Party',
  options: [
    { value: 'customer', label: 'Customers (receivable)' },
    { value: 'supplier', label: 'Suppliers (payable)' },
  ],
};

export const REPORT_CATALOG: readonly CatalogReport[] = [
  { key: 'sales-register', label: 'Sales Register', group: 'Sales', paged: true },
  { key: 'item-sales', label: 'Item-wise Sales', group: 'Sales' },
  { key: 'customer-sales', label: 'Customer-wise Sales', group: 'Sales' },
  { key: 'doctor-sales', label: 'Doctor-wise Sales', group: 'Sales' },
  { key: 'payment-modes', label: 'Payment Mode Summary', group: 'Sales' },
  { key: 'user-sales', label: 'User-wise Sales', group: 'Sales' },
  { key: 'purchase-register', label: 'Purchase Register', group: 'Purchase', paged: true },
  { key: 'supplier-purchases', label: 'Supplier-wise Purchase', group: 'Purchase' },
  { key: 'gst-summary', label: 'GST Summary (rate-wise)', group: 'GST' },
  { key: 'hsn-summary', label: 'HSN Summary', group: 'GST' },
  { key: 'stock-valuation', label: 'Stock Valuation', group: 'Inventory', paged: true },
  { key: 'schedule-register', label: 'Schedule H / H1 / X / Narcotic Register', group: 'Inventory', extra: SCHEDULE, paged: true },
  { key: 'day-book', label: 'Day Book', group: 'Accounts', financial: true, paged: true },
  { key: 'trial-balance', label: 'Trial Balance', group: 'Accounts', financial: true },
  { key: 'profit-loss', label: 'Profit & Loss', group: 'Accounts', financial: true },
  { key: 'balance-sheet', label: 'Balance Sheet', group: 'Accounts', financial: true },
  { key: 'outstanding', label: 'Outstanding & Ageing', group: 'Accounts', extra: PARTY },
];

export const LAST_REPORT_KEY = 'qv.reports.last';

/** The reports the user may run, in catalogue order. */
export function visibleReports(can: (right: string | readonly string[]) => boolean): CatalogReport[] {
  return REPORT_CATALOG.filter((r) => (r.financial ? can('reports.financial') : can(['reports.view', 'reports.financial'])));
}

/** Visible reports by group, groups in the order of their first report. */
export function groupReports<R extends { group: string }>(reports: readonly R[]): Array<{ group: string; reports: R[] }> {
  const out: Array<{ group: string; reports: R[] }> = [];
  for (const r of reports) {
    const last = out.find((g) => g.group === r.group);
    if (last) last.reports.push(r);
    else out.push({ group: r.group, reports: [r] });
  }
  return out;
}

/** The report selected on opening: the stored key when it is visible, else Sales Register when visible, else the first visible one. */
export function initialReport(stored: string | null, visible: readonly CatalogReport[]): string | null {
  const known = stored && REPORT_CATALOG.some((r) => r.key === stored) ? stored : 'sales-register';
  if (visible.some((r) => r.key === known)) return known;
  return visible[0]?.key ?? null;
}

export interface ReportRun {
  key: string;
  from: string;
  to: string;
  extra?: Record<string, string>;
}

export const DEFAULT_EXTRAS: Readonly<Record<string, string>> = { schedule: 'H1', type: 'customer' };

export function buildRun(key: string, period: { from: string; to: string }, extras: Record<string, string>): ReportRun {
  const report = REPORT_CATALOG.find((r) => r.key === key);
  const run: ReportRun = { key, from: period.from, to: period.to };
  if (report?.extra) run.extra = { [report.extra.param]: extras[report.extra.param] ?? DEFAULT_EXTRAS[report.extra.param] };
  return run;
}

export function runParams(run: ReportRun): Record<string, string> {
  return { from: run.from, to: run.to, ...(run.extra ?? {}) };
}

export function sameRun(a: ReportRun | null, b: ReportRun | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export interface ReportColumn {
  key: string;
  label: string;
  type: string;
}

export interface ReportResult {
  columns?: ReportColumn[];
  rows?: Array<Record<string, unknown>>;
  totals?: Record<string, unknown> | null;
}

/** True for a report whose rows the server sends a page at a time. */
export function isPagedReport(key: string): boolean {
  return !!REPORT_CATALOG.find((r) => r.key === key)?.paged;
}

/** A page of a row report: the page's rows with the report's columns and title, the totals over the whole period and its row count. */
export interface ReportPage {
  data?: Array<Record<string, unknown>>;
  total?: number;
  last_page?: number;
  title?: string;
  columns?: ReportColumn[];
  totals?: Record<string, unknown> | null;
  row_count?: number;
}

/** The page as the table and the totals row read a result. */
export function pageResult(page: ReportPage): ReportResult {
  return { columns: page.columns ?? [], rows: Array.isArray(page.data) ? page.data : [], totals: page.totals ?? null };
}

/** A cell by its column type; empty values as nothing. */
export function formatCell(type: string, value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  if (type === 'money') return formatNumber(value);
  if (type === 'number') return formatQty(value);
  if (type === 'date') return formatDate(value);
  return String(value);
}

export function isNumeric(type: string): boolean {
  return type === 'money' || type === 'number';
}

/** The totals row's cells, or null without totals: "Total" in a first column that has none. */
export function totalsRow(columns: readonly ReportColumn[], totals: Record<string, unknown> | null | undefined): string[] | null {
  if (!totals || Object.keys(totals).length === 0) return null;
  return columns.map((c, i) => {
    if (c.key in totals) {
      const v = totals[c.key];
      if (c.type === 'money') return formatNumber(v);
      return typeof v === 'number' || (typeof v === 'string' && v.trim() !== '' && !Number.isNaN(Number(v))) ? formatQty(toNumber(v)) : String(v ?? '');
    }
    return i === 0 ? 'Total' : '';
  });
}

export interface PrintPage {
  pageSize: 'A4' | 'A4 landscape';
  width?: string;
  fontSize?: string;
}

/** More than 8 columns print on A4 landscape, 277 mm wide at 9.5 pt. */
export function printPage(columnCount: number): PrintPage {
  return columnCount > 8 ? { pageSize: 'A4 landscape', width: '277mm', fontSize: '9.5pt' } : { pageSize: 'A4' };
}

export function csvFallbackName(run: ReportRun): string {
  return `${run.key}_${run.from}_${run.to}.csv`;
}

export function pdfName(run: ReportRun): string {
  return `${run.key}-${run.from}-to-${run.to}.pdf`;
}

/** "01/04/2024 – 30/04/2024" (en dash). */
export function periodText(run: ReportRun): string {
  return `${formatDate(run.from)} – ${formatDate(run.to)}`;
}

export function extraLabel(run: ReportRun): string | null {
  const report = REPORT_CATALOG.find((r) => r.key === run.key);
  if (!report?.extra || !run.extra) return null;
  const value = run.extra[report.extra.param];
  return report.extra.options.find((o) => o.value === value)?.label ?? null;
}
