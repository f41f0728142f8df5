// The development server's list for the "Report Printing" screen, made from the menu trees:
// the samarth "Report Printing" reports in their groups and order, then "Other reports" with
// every further report slug a menu of another profile opens. The reports the development
// server computes carry their filters here; every other report gets the period.
import { IMITATED_TREES, MENU_REPORT_SLUGS, REPORT_MODULE, allNodes, nativeEasyTree, slugify } from '../src/kit/menus';
import type { MenuNode } from '../src/core/shell';

export interface SmCatalogEntry {
  key: string;
  label: string;
  group: string;
  filters: string[];
  /** Needs `reports.financial`; the others either report right. */
  financial: boolean;
}

/** The filters of the reports the development server computes. */
export const COMPUTED_FILTERS: Readonly<Record<string, readonly string[]>> = {
  'sales-register': ['period', 'customer', 'users'],
  'daily-sales-report': ['period', 'users'],
  'sales-report-detailed': ['period'],
  'userwise-sales-report': ['period', 'users'],
  'payment-mode-summary': ['period'],
  'itemwise-sales-details': ['period', 'item'],
  'top-item-sales-qnty-value': ['period', 'limit'],
  'schedule-register-sales': ['period', 'schedule'],
  'purchase-register': ['period', 'supplier'],
  'list-of-items-expiring': ['days'],
  'patient-master': [],
  'supplier-master': [],
  'patient-outstanding': ['asof', 'customer'],
  'supplierwise-outstanding-payable-as-on': ['asof', 'supplier'],
  'purchase-over-amount': ['period', 'amount'],
  'interest-calculation': ['asof', 'rate', 'type'],
  ledger: ['period', 'account'],
  'trial-balance': ['asof'],
};

const FINANCIAL_GROUPS = new Set(['Books of Accounts', 'Accounting Other reports']);

/** Books kept by accounts users that other profiles open under their own names. */
const FINANCIAL_KEYS = new Set(['day-book', 'profit-loss', 'balance-sheet', 'trial-balance', 'gstr3b-summary']);

export const OTHER_GROUP = 'Other reports';

const reportOf = (node: MenuNode): string | null =>
  node.module === REPORT_MODULE && typeof node.params?.report === 'string' ? node.params.report : null;

function entry(key: string, label: string, group: string): SmCatalogEntry {
  return {
    key,
    label,
    group,
    filters: [...(COMPUTED_FILTERS[key] ?? ['period'])],
    financial: FINANCIAL_GROUPS.has(group) || FINANCIAL_KEYS.has(key),
  };
}

export function smReportCatalog(): SmCatalogEntry[] {
  const out: SmCatalogEntry[] = [];
  const seen = new Set<string>();
  const printing = IMITATED_TREES.samarth.find((node) => node.key === 'samarth/report-printing');
  for (const group of printing?.children ?? []) {
    for (const leaf of group.children ?? []) {
      const key = reportOf(leaf);
      if (!key || seen.has(key)) continue;
      seen.add(key);
      out.push(entry(key, leaf.label, group.label));
    }
  }
  // Other profiles' reports: named by a leaf whose own label gives the slug, else by the
  // title the first leaf opening it passes.
  const leaves = [...Object.values(IMITATED_TREES), nativeEasyTree()].flatMap((tree) => allNodes(tree));
  for (const key of MENU_REPORT_SLUGS) {
    if (seen.has(key)) continue;
    const opening = leaves.filter((node) => reportOf(node) === key);
    const own = opening.find((node) => slugify(node.label) === key);
    const title = own?.label ?? (opening[0]?.params?.title as string | undefined) ?? key;
    seen.add(key);
    out.push(entry(key, title, OTHER_GROUP));
  }
  return out;
}

/** The file's text: one report a line, so that a change reads well in a diff. */
export function smReportCatalogText(): string {
  return `[\n${smReportCatalog().map((r) => `  ${JSON.stringify(r)}`).join(',\n')}\n]\n`;
}
