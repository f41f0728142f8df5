// The report-printing rules: parameters from the filters, the text and HTML files against
// fixtures, and the graph's bars.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { apiClient } from '../../core/http';
import { buildReportParams, graphBars, htmlReport, initialFilters, textReport, type SmReportResult } from './sm-report';

const fixture = (name: string) => readFileSync(join(__dirname, '../../../../fixtures/report-printing', name), 'utf8');

const LONG = 'Paracetamol 650 mg tablets strip of fifteen, cool place';

export const ITEM_SALES: SmReportResult = {
  key: 'top-item-sales-qnty-value',
  title: 'Top Item Sales',
  columns: [
    { key: 'item', label: 'Item', type: 'text' },
    { key: 'qty', label: 'Qty', type: 'number' },
    { key: 'amount', label: 'Amount', type: 'money' },
  ],
  rows: [
    { item: LONG, qty: 2, amount: 123456.5 },
    { item: 'Dolo', qty: 10.5, amount: 99 },
    { item: null, qty: null, amount: null },
  ],
  totals: { qty: 12.5, amount: 123555.5 },
};

const NO_TOTALS: SmReportResult = {
  title: 'Bills',
  columns: [
    { key: 'no', label: 'No', type: 'text' },
    { key: 'on', label: 'On', type: 'date' },
  ],
  rows: [{ no: 'A1', on: '2024-03-05' }],
  totals: {},
};

describe('parameters of a report', () => {
  const values = {
    ...initialFilters(new Date(2024, 3, 15)),
    asof: '2024-04-10',
    days: 'abc',
    users: [3, 7],
    customer: 42,
  };

  it('follow the filters the report lists, as-on replacing the period end', () => {
    expect(buildReportParams(['period', 'asof'], values)).toEqual({ from: '2024-04-01', to: '2024-04-10' });
    expect(buildReportParams(['days', 'customer', 'supplier'], values)).toEqual({ days: 'abc', customer_id: 42 });
    expect(buildReportParams([], values)).toEqual({});
  });

  it('send users[] once per chosen user, nothing without one', () => {
    const url = (params: object) => decodeURIComponent(apiClient.getUri({ url: '/r', params }));
    expect(url(buildReportParams(['users'], values))).toMatch(/\?users\[\]=3&users\[\]=7$/);
    expect(url(buildReportParams(['period', 'users'], { ...values, users: [] }))).not.toContain('users');
  });

  it('leave an account out until one is chosen', () => {
    expect(buildReportParams(['period', 'account'], { ...values, account: null })).toEqual({ from: '2024-04-01', to: '2024-04-15' });
    expect(buildReportParams(['account'], { ...values, account: 9 })).toEqual({ account_id: 9 });
  });
});

describe('text file', () => {
  it('cuts at 40, right-aligns figures, ends every line with CR LF and has the totals line', () => {
    const text = textReport('Demo Pharmacy', ITEM_SALES);
    expect(text).toBe(fixture('top-item-sales.txt'));
    expect(text.endsWith('\r\n')).toBe(true);
    expect(text.split('\r\n').some((l) => l.endsWith(' '))).toBe(false);
    expect(text).toContain(LONG.slice(0, 40) + '  ');
  });

  it('without totals ends with the rule and keeps the first column 5 wide', () => {
    const text = textReport('Demo Pharmacy', NO_TOTALS);
    expect(text).toBe(fixture('bills.txt'));
    expect(text.split('\r\n').at(-2)).toBe('-----  ----------');
  });
});

describe('HTML file', () => {
  it('is the fixture: escaped texts, the style sheet verbatim, bold totals', () => {
    const html = htmlReport('Shah & Sons <Chemists>', {
      ...ITEM_SALES,
      rows: [...(ITEM_SALES.rows ?? []), { item: '<b>Bold</b>', qty: 1, amount: 1 }],
    });
    expect(html).toBe(fixture('top-item-sales.html'));
    expect(html).toContain('&lt;b&gt;Bold&lt;/b&gt;');
    expect(html).not.toContain('<b>Bold</b>');
  });
});

describe('graph', () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ item: `Item ${i + 1}`, qty: i, amount: (i + 1) * 100 }));

  it('needs two rows, a label and a value column', () => {
    expect(graphBars({ ...ITEM_SALES, rows: rows(1) })).toBeNull();
    expect(graphBars({ ...ITEM_SALES, columns: [{ key: 'qty', label: 'Qty', type: 'number' }], rows: rows(3) })).toBeNull();
    expect(graphBars({ ...ITEM_SALES, rows: [{ item: 'a', amount: 0 }, { item: 'b', amount: -3 }] })).toBeNull();
  });

  it('keeps the 15 largest, says so in the caption, never below half a percent', () => {
    const graph = graphBars({ ...ITEM_SALES, rows: [...rows(20), { item: 'Tiny', amount: 0.01 }] });
    expect(graph?.bars).toHaveLength(15);
    expect(graph?.caption).toBe('Amount by Item (top 15)');
    expect(graph?.bars[0]).toMatchObject({ name: 'Item 20', percent: 100, text: '2,000.00', hint: 'Item 20: ₹ 2,000.00' });
    const small = graphBars({ ...ITEM_SALES, rows: [{ item: '', amount: 100000 }, { item: 'Tiny', amount: 1 }] });
    expect(small?.caption).toBe('Amount by Item');
    expect(small?.bars.map((b) => [b.name, b.percent])).toEqual([
      ['-', 100],
      ['Tiny', 0.5],
    ]);
  });
});
