import { describe, expect, it } from 'vitest';
import {
  buildRun,
  csvFallbackName,
  extraLabel,
  formatCell,
  groupReports,
  initialReport,
  pdfName,
  periodText,
  printPage,
  REPORT_CATALOG,
  runParams,
  sameRun,
  totalsRow,
  visibleReports,
} from './report-catalog';

const canWith = (rights: string[]) => (need: string | readonly string[]) =>
  (typeof need === 'string' ? [need] : need).some((r) => rights.includes(r));

describe('catalogue and rights', () => {
  it('has 17 reports in five groups, in order', () => {
    expect(REPORT_CATALOG).toHaveLength(17);
    expect(groupReports(REPORT_CATALOG).map((g) => g.group)).toEqual(['Sales', 'Purchase', 'GST', 'Inventory', 'Accounts']);
  });

  it.each([
    ['view only: no books', ['reports.view'], 13],
    ['financial alone: everything', ['reports.financial'], 17],
    ['neither', ['sales.view'], 0],
  ])('%s', (_what, rights, count) => {
    expect(visibleReports(canWith(rights))).toHaveLength(count);
  });

  it.each([
    ['nothing stored', null, ['reports.view'], 'sales-register'],
    ['a stored visible report', 'hsn-summary', ['reports.view'], 'hsn-summary'],
    ['profit-loss without the right', 'profit-loss', ['reports.view'], 'sales-register'],
    ['an unknown key', 'nope', ['reports.view'], 'sales-register'],
    ['no reports at all', 'sales-register', [], null],
  ])('initial report: %s', (_what, stored, rights, want) => {
    expect(initialReport(stored, visibleReports(canWith(rights)))).toBe(want);
  });
});

describe('run request', () => {
  const april = { from: '2024-04-01', to: '2024-04-30' };

  it('carries the report extra filter only, each kept by its name', () => {
    const extras = { schedule: 'X', type: 'customer' };
    expect(runParams(buildRun('outstanding', april, extras))).toEqual({ ...april, type: 'customer' });
    expect(runParams(buildRun('outstanding', april, { ...extras, type: 'supplier' }))).toEqual({ ...april, type: 'supplier' });
    expect(runParams(buildRun('schedule-register', april, extras))).toEqual({ ...april, schedule: 'X' });
    expect(runParams(buildRun('sales-register', april, extras))).toEqual(april);
  });

  it('a changed period makes the shown result stale', () => {
    const shown = buildRun('sales-register', april, {});
    expect(sameRun(shown, buildRun('sales-register', april, {}))).toBe(true);
    expect(sameRun(shown, buildRun('sales-register', { ...april, to: '2024-04-29' }, {}))).toBe(false);
  });

  it('names files and the period', () => {
    const run = buildRun('sales-register', april, {});
    expect(csvFallbackName(run)).toBe('sales-register_2024-04-01_2024-04-30.csv');
    expect(pdfName(run)).toBe('sales-register-2024-04-01-to-2024-04-30.pdf');
    expect(periodText(run)).toBe('01/04/2024 – 30/04/2024');
    expect(extraLabel(buildRun('outstanding', april, { type: 'supplier' }))).toBe('Suppliers (payable)');
  });
});

describe('cells, totals, print', () => {
  it.each([
    ['money', 1234.5, '1,234.50'],
    ['number', 1234.125, '1,234.125'],
    ['date', '2024-04-01', '01/04/2024'],
    ['text', 'Walk in', 'Walk in'],
    ['other', 5, '5'],
    ['money', null, ''],
  ])('%s %s → %s', (type, value, want) => {
    expect(formatCell(type, value)).toBe(want);
  });

  const cols = [
    { key: 'name', label: 'Name', type: 'text' },
    { key: 'qty', label: 'Qty', type: 'number' },
    { key: 'net', label: 'Net', type: 'money' },
  ];
  it('totals: "Total" in a first column without a total, its own total otherwise', () => {
    expect(totalsRow(cols, { qty: 3, net: 100 })).toEqual(['Total', '3', '100.00']);
    expect(totalsRow(cols, { name: 'Net Profit', net: 5 })).toEqual(['Net Profit', '', '5.00']);
    expect(totalsRow(cols, {})).toBeNull();
    expect(totalsRow(cols, null)).toBeNull();
  });

  it.each([
    [9, { pageSize: 'A4 landscape', width: '277mm', fontSize: '9.5pt' }],
    [8, { pageSize: 'A4' }],
  ])('%i columns print on %o', (count, want) => {
    expect(printPage(count)).toEqual(want);
  });
});
