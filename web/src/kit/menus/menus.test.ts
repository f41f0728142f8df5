import { describe, expect, it } from 'vitest';
import { MODULE_INFO } from '../../core/modules';
import { filterMenuTree, type MenuNode } from '../../core/shell';
import {
  IMITATED_TREES,
  MENU_REPORT_SLUGS,
  allNodes,
  applyMenuOverrides,
  ecoReportTarget,
  flattenMenu,
  menuTreeFor,
  nativeTree,
  overridesByKey,
  slugify,
} from '.';

const MODULES = Object.fromEntries(MODULE_INFO.map((info) => [info.key, info]));

function find(tree: readonly MenuNode[], key: string): MenuNode | undefined {
  return allNodes(tree).find((node) => node.key === key);
}

/** Menu key → entry count of every menu the lists name (a sample of each tree). */
const MENU_COUNTS: ReadonlyArray<[profile: string, key: string, count: number]> = [
  ['samarth', 'samarth/data-entry', 5],
  ['samarth', 'samarth/data-entry/transaction', 23],
  ['samarth', 'samarth/report-printing/gst-reports', 17],
  ['samarth', 'samarth/utilities', 19],
  ['medivision', 'medivs/voucher/misc', 10],
  ['medivision', 'medivs/display', 14],
  ['eco_green', 'eco/masters', 17],
  ['eco_green', 'eco/record', 32],
  ['eco_green', 'eco/reports/sales-related-reports', 64],
  ['eco_green', 'eco/reports/stock-related-reports', 22],
  ['marg', 'marg/masters', 15],
  ['marg', 'marg/masters/setups', 10],
];

describe('imitated trees', () => {
  it.each([
    ['samarth', 242],
    ['medivision', 142],
    ['eco_green', 381],
    ['marg', 204],
  ])('%s has %i nodes', (profile, count) => {
    expect(allNodes(IMITATED_TREES[profile] ?? [])).toHaveLength(count);
  });

  it.each(MENU_COUNTS)('%s %s has %i entries', (profile, key, count) => {
    expect(find(IMITATED_TREES[profile] ?? [], key)?.children).toHaveLength(count);
  });

  it.each(['samarth', 'medivision', 'eco_green', 'marg', 'quillmere'])('%s: unique keys, unique sibling slugs, known modules', (profile) => {
    const tree = menuTreeFor(profile);
    const keys = allNodes(tree).map((node) => node.key);
    // The ready-made masters screen sits in two sidebar groups under one key.
    const repeated = keys.filter((key, index) => keys.indexOf(key) !== index);
    expect(new Set(repeated)).toEqual(new Set(repeated.length ? ['qv/default-masters'] : []));
    const walk = (nodes: readonly MenuNode[]) => {
      const slugs = nodes.filter((n) => n.label !== '-').map((n) => slugify(n.label));
      expect(new Set(slugs).size, nodes[0]?.key).toBe(slugs.length);
      for (const node of nodes) {
        if (node.module) expect(MODULES[node.module], node.key).toBeDefined();
        if (node.children) walk(node.children);
      }
    };
    walk(IMITATED_TREES[profile] ?? tree);
  });

  it('names the exceptional keys', () => {
    const samarth = IMITATED_TREES.samarth ?? [];
    for (const key of [
      'samarth/data-entry/transaction/claim-memo-tax-invoice-delv-challan',
      'samarth/report-printing/bar-code/align-bar-code',
      'samarth/utilities/sm-software-details-internet-connection-required',
      'samarth/details',
      'samarth/quit',
      'samarth/report-printing/gst-reports/sep',
    ])
      expect(find(samarth, key), key).toBeDefined();
    expect(find(IMITATED_TREES.marg ?? [], 'marg/quit')).toBeDefined();
    expect(find(IMITATED_TREES.eco_green ?? [], 'eco/masters/sep-1')?.label).toBe('-');
    expect(slugify('Claim Memo (Tax Invoice)/(Delv Challan)')).toBe('claim-memo-tax-invoice-delv-challan');
  });

  it('composes the product group and the native trees', () => {
    expect(menuTreeFor('samarth').map((n) => n.label)).toEqual([
      'Data Entry', 'Report Printing', 'Query', 'Utilities', 'Window', 'Software Details', 'Quillmere', 'Quit',
    ]);
    expect(menuTreeFor('medivision').at(-1)?.label).toBe('Quillmere');
    expect(menuTreeFor('eco_green').at(-1)?.key).toBe('qv/own');
    expect(menuTreeFor('marg').map((n) => n.label).slice(-2)).toEqual(['Quillmere', 'Quit']);
    const easy = nativeTree('easy');
    expect(easy).toHaveLength(8);
    expect(easy.at(-1)).toMatchObject({ key: 'easy/all', children: nativeTree('full') });
    expect(find(nativeTree('full'), 'qv/group/doctors')?.children?.map((n) => n.key)).toEqual(['qv/doctors', 'qv/patients']);
    expect(find(easy, 'easy/daily')?.params).toEqual({ report: 'daily-report', title: 'Daily Report' });
  });

  it('opens reports with their title and statuses from the lists', () => {
    expect(find(IMITATED_TREES.samarth ?? [], 'samarth/report-printing/sale-purchase-reports/sales-register')).toMatchObject({
      module: 'samarth-reports',
      params: { report: 'sales-register', title: 'Sales Register' },
      status: 'mapped',
      source: 'SM screenshots - Report Printing',
    });
    expect(find(IMITATED_TREES.samarth ?? [], 'samarth/data-entry/transaction/purchase-return-saleable')).toMatchObject({
      status: 'partial',
      shortcut: 'Ctrl+R',
      note: 'Open the purchase → Return',
    });
    expect(find(IMITATED_TREES.eco_green ?? [], 'eco/record/new')).toMatchObject({ action: 'do:new', shortcut: 'F7' });
    expect(MENU_REPORT_SLUGS).toContain('sales-register');
    expect(MENU_REPORT_SLUGS).toContain('closing-stock-companies');
  });
});

describe('ecoReportTarget', () => {
  it.each([
    ['Sales related reports', 'Sales Register (Datewise)', { report: 'sales-register', partial: false }],
    ['Sales related reports', 'Sales Remark Register', { report: 'sales-register', partial: true }],
    ['Stock related reports', 'Stock Valuation (Manufacturer Item wise)', { report: 'closing-stock-companies', partial: false }],
    ['Stock related reports', 'Stock Valuation (Item wise ) as on Date', { report: 'company-item-batch-wise-stock-value', partial: true }],
    ['Goods Receipt Note reports', 'GRN Register (Branch wise)', { module: 'stock-transfers', params: { tab: 'incoming' }, partial: false }],
    ['Goods Receipt Note reports', 'GRN Mismatch Report', { module: 'stock-transfers', params: { tab: 'incoming' }, partial: true }],
    ['Customer outstanding reports', 'Outstanding Report (Branch-Customer wise) with Aging Analysis', { report: 'billwise-outstanding', partial: false }],
    ['Sales related reports', 'Branch wise Hourly Sales Analysis', { report: 'datewise-time-range-wise-sales', partial: false }],
    ['Sales related reports', 'Sales summary with Vat Breakup (Month wise)', { report: 'monthly-profit-summary-report', partial: false }],
    ['Sales related reports', 'Manufacture - Professionel - Item wise Report', { report: 'company-wise-sales-margin', partial: false }],
    ['Purchase related reports', 'Purchase Register (Supplier wise Item wise)', { report: 'datewise-item-wise-purchase', partial: false }],
    ['Stock / Batch Adjustment reports', 'Batch Adjustment Register', { module: 'movements', partial: true }],
    ['Customer outstanding reports', 'Customer \\Franchisee Balance', { report: 'patient-outstanding', partial: true }],
  ])('%s ▸ %s', (group, name, target) => {
    expect(ecoReportTarget(group, name)).toEqual(target);
  });
});

describe('applyMenuOverrides', () => {
  const tree: MenuNode[] = [
    { key: 'a', label: 'A', children: [{ key: 'a/1', label: 'One', module: 'items' }, { key: 'a/2', label: 'Two', module: 'stock' }] },
    { key: 'b', label: 'B', module: 'ledger' },
    { key: 'c', label: 'C', module: 'reports' },
  ];

  it.each<[string, Parameters<typeof overridesByKey>[0], string[]]>([
    ['a hidden menu drops its subtree', [{ menu_key: 'a', hidden: true }], ['B', 'C']],
    ['sort 25 on the first of three moves it last', [{ menu_key: 'a', sort: 25 }], ['B', 'C', 'A']],
    ['an empty label keeps the built-in one', [{ menu_key: 'b', label: '' }], ['A', 'B', 'C']],
    ['a label replaces it', [{ menu_key: 'c', label: 'Lookups' }], ['A', 'B', 'Lookups']],
    ['a null sort keeps the place', [{ menu_key: 'a', sort: null, hidden: false }], ['A', 'B', 'C']],
  ])('%s', (_name, overrides, labels) => {
    const out = applyMenuOverrides(tree, overridesByKey(overrides));
    expect(out.map((n) => n.label)).toEqual(labels);
    expect(allNodes(out).some((n) => n.key === 'a/1')).toBe(labels.includes('A'));
  });

  it('reaches sub-menus and never changes the input', () => {
    const out = applyMenuOverrides(tree, overridesByKey([{ menu_key: 'a/1', hidden: true }, { menu_key: 'a/2', label: 'Zwei' }]));
    expect(out[0]?.children?.map((n) => n.label)).toEqual(['Zwei']);
    expect(tree[0]?.children).toHaveLength(2);
  });

  it('flattens leaves with their path', () => {
    expect(flattenMenu(tree).map((e) => [e.node.key, e.path.join('/')])).toEqual([
      ['a/1', 'A'],
      ['a/2', 'A'],
      ['b', ''],
      ['c', ''],
    ]);
  });
});

describe('filterMenuTree on the shipped trees', () => {
  it('drops an all-refused menu and keeps the samarth "Window"', () => {
    const out = filterMenuTree(menuTreeFor('samarth'), MODULES, () => false);
    expect(out.map((n) => n.label)).toEqual(['Utilities', 'Window', 'Quit']);
    expect(out[0]?.children?.map((n) => n.label)).toEqual(['Calculator']);
  });
});
