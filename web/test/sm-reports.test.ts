// The development server's report-printing list is made from the menu trees; this fails when
// a tree changed and devserver/seed/sm-reports.json was not rewritten (test/write-sm-reports.mjs).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { MENU_REPORT_SLUGS } from '../src/kit/menus';
import { COMPUTED_FILTERS, OTHER_GROUP, smReportCatalog, smReportCatalogText } from './sm-reports-catalog';

const stored = readFileSync(join(__dirname, '..', '..', 'devserver', 'seed', 'sm-reports.json'), 'utf8');

describe('report-printing list of the development server', () => {
  it('is the file the trees give (rewrite it with test/write-sm-reports.mjs)', () => {
    expect(stored).toBe(smReportCatalogText());
  });

  it('lists every report a menu opens once, the samarth groups first in menu order', () => {
    const list = smReportCatalog();
    expect(list.map((r) => r.key).sort()).toEqual([...MENU_REPORT_SLUGS]);
    expect(list.slice(0, 3).map((r) => [r.group, r.label])).toEqual([
      ['Master Reports', 'Supplier Master'],
      ['Master Reports', 'Company Master'],
      ['Master Reports', 'Doctor master'],
    ]);
    const groups = [...new Set(list.map((r) => r.group))];
    expect(groups.at(-1)).toBe(OTHER_GROUP);
    expect(groups).not.toContain('Bar Code label printing');
    expect(list.find((r) => r.key === 'target-analysis')).toMatchObject({ label: 'Target Analysis', group: OTHER_GROUP });
  });

  it('computes at least one report of every filter kind', () => {
    const kinds = new Set(Object.values(COMPUTED_FILTERS).flat());
    const all = ['period', 'asof', 'days', 'amount', 'rate', 'schedule', 'limit', 'type', 'supplier', 'customer', 'item', 'account', 'users'];
    expect(all.filter((k) => !kinds.has(k))).toEqual([]);
    for (const key of Object.keys(COMPUTED_FILTERS)) expect(MENU_REPORT_SLUGS).toContain(key);
  });
});
