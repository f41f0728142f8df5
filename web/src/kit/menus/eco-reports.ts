// The Ecog report lists are given by name only; these keyword rules find the screen or report
// of this system that each name opens. The first rule that matches wins.
import { go, m, rep, slugify, type RawLeaf, type RawMenu } from './build';

export interface EcoReportTarget {
  /** A report of the report-printing screen, by slug … */
  report?: string;
  /** … or a screen with its params. */
  module?: string;
  params?: Record<string, unknown>;
  partial: boolean;
}

const report = (name: string, partial = false): EcoReportTarget => ({ report: slugify(name), partial });

function stockTarget(has: (...texts: string[]) => boolean): EcoReportTarget {
  if (has('rack')) return report('Location wise Stock list');
  if (has('min - max', 'min-max')) return report('Items below mininum level');
  if (has('verification')) return { module: 'stock-check', partial: false };
  if (has('non moving')) return report('Item not sold since...');
  if (has('zero stock')) return report('Zero Stock item list');
  if (has('stock days')) return report('Stock Ageing Analysis');
  if (has('stock ledger')) return { module: 'movements', partial: false };
  if (has('stock and sale')) return report('Stock And Sales');
  if (has('valuation') && has('mf', 'manufacturer')) return report('Closing Stock - Companies');
  if (has('item - batch', 'item-batch', 'valuation')) return report('Company/Item/Batch wise Stock Value', has('as on date', 'modify date'));
  return report('Closing Stock', has('branch'));
}

function purchaseTarget(has: (...texts: string[]) => boolean): EcoReportTarget {
  if (has('supplier wise item wise')) return report('Datewise item wise purchase');
  if (has('supplier wise')) return report('Supplier-wise Purchase');
  if (has('vat')) return report('Purchase Register - Billwise (GST)');
  if (has('detail', 'item wise')) return report('Purchase Report (with Item Details)');
  if (has('summary')) return report('Datewise Purchase');
  return report('Purchase Register');
}

function salesTarget(has: (...texts: string[]) => boolean): EcoReportTarget {
  if (has('graph')) return { module: 'dashboard', partial: true };
  if (has('hourly')) return report('Datewise Time Range wise Sales');
  if (has('day summary')) return report('Daily report');
  if (has('ip ledger')) return report('Patient bill ledger');
  if (has('sale / purchase')) return report('Datewise Sales/Purchase');
  if (has('doctor', 'professional', 'specialist')) {
    const partial = has('specialist', 'manufact');
    return has('performance') ? report('Selected Doctors Profit Report', partial) : report('Doctor wise sales', partial);
  }
  if (has('pur - sale', 'pur -sale')) return report('Stock And Sales');
  if (has('manufact', 'mfg', 'mfac')) return report('Company wise sales/margin', has('branch', 'cust'));
  if (has('content')) return report('Generic wise list of brands available', true);
  if (has('item group', 'itemgroup', 'item category')) return report('Category wise sales/margin');
  if (has('cust category', 'customer category', 'cust branch')) return report('Customer-wise Sales', true);
  if (has('branch wise sale')) return report('Datewise Sales', true);
  if (has('monthly', 'month wise')) return report('Monthly Profit Summary Report');
  if (has('vat')) return has('register') ? report('Sales Register - Billwise (VAT Format)') : report('Datewise Sales - GST Breakup');
  if (has('detail')) return has('item') ? report('Sales Report (with Item Details)') : report('Sales report (detailed)');
  if (has('daily')) return report('Datewise Sales');
  if (has('item summary', 'sales summary')) return report('Product-wise Profit Report');
  return report('Sales Register', has('remark', 'prefix', 'simple'));
}

/** Where the report `name` of the Ecog report list `group` leads. */
export function ecoReportTarget(group: string, name: string): EcoReportTarget {
  const g = group.toLowerCase();
  const n = name.toLowerCase();
  const has = (...texts: string[]) => texts.some((text) => n.includes(text));
  if (g.startsWith('goods receipt')) return { module: 'stock-transfers', params: { tab: 'incoming' }, partial: !n.startsWith('grn register') };
  if (g.startsWith('goods dispatch')) return { module: 'stock-transfers', params: { tab: 'outgoing' }, partial: !n.startsWith('gdn register') };
  if (g.startsWith('stock / batch')) return { module: 'movements', partial: true };
  if (g.startsWith('purchase order')) return report('Order to suppliers');
  if (g.startsWith('supplier debit')) return report('Claim (Tax Inv)/Claim (Delv Challan)/Purchase Return Register');
  if (g.startsWith('credit note')) return report('Sales Return List', has('summary'));
  if (g.startsWith('expiry')) return report('List of Items expiring');
  if (g.startsWith('customer outstanding')) {
    if (has('aging')) return report('Billwise Outstanding');
    if (has('ledger')) return report('Patient bill ledger');
    return report('Patient Outstanding', has('branch', 'franchisee'));
  }
  if (g.startsWith('supplier outstanding')) {
    if (has('aging')) return report('Billwise Outstanding');
    if (has('ledger')) return report('Supplier Bill (Ledger)');
    return report('Supplierwise outstanding payable');
  }
  if (g.startsWith('stock related')) return stockTarget(has);
  if (g.startsWith('purchase')) return purchaseTarget(has);
  return salesTarget(has);
}

/** One Ecog report list: a sub-menu keyed by the slug of its label, a leaf per report name. */
export function ecoReports(label: string, page: string, names: string[]): RawMenu {
  const source = `Ecog old operation manual ${page}`;
  const leaves = names.map((name): RawLeaf => {
    const target = ecoReportTarget(label, name);
    const opts = { partial: target.partial, source };
    if (target.report) return rep(name, target.report, opts);
    return go(name, target.module ?? '', target.params ? { ...opts, params: target.params } : opts);
  });
  return m(slugify(label), label, leaves);
}
