import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { WorkspaceProvider } from '../workspace';
import { MODULE_INFO, MULTI_MODULES, NAV_GROUPS, Sidebar, TITLE_EXCEPTIONS, canOpen, firstModuleKey, searchNav, type ModuleInfo } from '.';

const BY_KEY: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));

/** The permission test of a user holding exactly these rights. */
const holding =
  (...rights: string[]) =>
  (req?: string | readonly string[]) => {
    if (req === undefined || req === null) return true;
    const list = typeof req === 'string' ? [req] : req;
    return list.length === 0 || rights.includes('*') || list.some((r) => rights.includes(r));
  };

describe('module registry', () => {
  it('holds 97 unique keys, each in at least one group', () => {
    const keys = MODULE_INFO.map((m) => m.key);
    expect(keys).toHaveLength(97);
    expect(new Set(keys).size).toBe(97);
    const grouped = new Set(NAV_GROUPS.flatMap((g) => g.items));
    expect(keys.filter((k) => !grouped.has(k))).toEqual([]);
    expect([...grouped].filter((k) => !BY_KEY[k])).toEqual([]);
    expect(NAV_GROUPS).toHaveLength(18);
  });

  it('marks exactly four modules multi', () => {
    expect(MODULE_INFO.filter((m) => m.multi).map((m) => m.key)).toEqual([...MULTI_MODULES]);
    expect(MULTI_MODULES).toEqual(['sales-entry', 'purchase-entry', 'voucher-entry', 'imports']);
  });

  it('titles: capitalised words except the 37 listed titles', () => {
    const TABLE: [string, string][] = [
      ['sales-entry', 'Sales Entry'], ['cash-scroll', 'Cash Scroll'], ['claims', 'Claim Memo'],
      ['claim-writeoff', 'Write Off / Settle Claim'], ['tds-purchase', 'TDS - On Purchase'],
      ['general-purchase', 'General Purchase (Expenses)'], ['movements', 'Stock Movements'],
      ['adjustment', 'Stock Adjustment'], ['stock-check', 'Stock Checking (Scanning)'],
      ['item-query', 'Item Stock / Rates Query'], ['patient-query', 'Patient Details'],
      ['supplier-query', 'Supplier Details'], ['company-query', 'Company Details'], ['labels', 'Label Printing'],
      ['items', 'Item Master'], ['kits', 'Kit Master'], ['lookup-masters', 'Small Masters'],
      ['budgets', 'Budgets & Targets'], ['accounts', 'Chart of Accounts'],
      ['cheque-refunds', 'Cheque Paid Back (Mediclaim)'], ['tally-export', 'Tally XML Export'],
      ['samarth-reports', 'Report Printing'], ['imports', 'Import Center'],
      ['samarth', 'Daily Sync (SM / Ecog / Mrgerp / Medivs)'], ['leaves', 'Leave Requests'],
      ['company', 'Company Profile'], ['assets', 'Assets & AMC'], ['roles', 'Roles & Permissions'],
      ['company-website', 'Customer Website'], ['shop-controls', 'Company Settings'],
      ['security', 'Security & Devices'], ['devices', 'Devices & Pairing'], ['cloud-backup', 'Cloud Backup & Sync'],
      ['message-logs', 'Message Log'], ['einvoice-settings', 'E-invoice Setup'], ['einvoices', 'E-invoices (IRN)'],
      ['compatibility', 'UI & Compatibility'], ['migration', 'Software Migration Assistant'],
      ['keyboard', 'Keyboard Shortcuts'], ['server-connection', 'Server Connection'], ['main-menu', 'Main Menu'],
    ];
    for (const [key, title] of TABLE) expect([key, BY_KEY[key]?.title]).toEqual([key, title]);
    expect(Object.keys(TITLE_EXCEPTIONS)).toHaveLength(37);
  });

  it('carries every permission of the table', () => {
    const BY_RIGHT: [string | string[] | undefined, string[]][] = [
      [undefined, ['security', 'server-connection', 'main-menu', 'print-center', 'keyboard', 'appearance', 'support']],
      ['dashboard.view', ['dashboard']], ['sales.create', ['sales-entry']], ['sales.view', ['sales-history']],
      ['purchase.create', ['purchase-entry']], ['purchase.view', ['purchase-history']],
      ['purchase_orders.manage', ['purchase-orders']], ['claims.manage', ['claim-received', 'claim-writeoff']],
      ['inventory.view', ['stock', 'batches', 'expiry', 'movements']], ['inventory.adjust', ['adjustment', 'opening-stock']],
      ['query.view', ['item-query', 'patient-query', 'supplier-query', 'company-query', 'trace-payments']],
      ['labels.print', ['labels', 'label-templates']],
      ['masters.view', ['items', 'generics', 'schemes', 'manufacturers', 'categories', 'taxes', 'customers', 'suppliers', 'doctors', 'lookup-masters']],
      ['patients.view', ['patients']], ['accounts.view', ['budgets', 'accounts', 'ledger', 'vouchers', 'tally-export']],
      ['accounts.voucher', ['voucher-entry', 'cheque-refunds', 'opening-outstanding']], ['reports.view', ['reports']],
      ['utilities.manage', ['utilities']], ['imports.manage', ['import-log']], ['samarth.sync', ['samarth']],
      ['hrms.view', ['employees', 'attendance', 'payroll', 'leaves']],
      ['mediadmin.manage', ['company', 'licences', 'assets', 'branches']], ['users.manage', ['users']],
      ['roles.manage', ['roles']], ['audit.view', ['audit-logs', 'login-logs']],
      ['settings.manage', ['financial-years', 'company-website', 'shop-controls', 'local-server', 'settings', 'bill-format', 'bill-designer']],
      ['integrations.manage', ['printers', 'messaging', 'einvoice-settings']], ['einvoice.manage', ['einvoices']],
      [['shifts.manage', 'dayclose.close'], ['cash-scroll']],
      [['orders.manage', 'sales.view'], ['patient-orders', 'order-scroll', 'home-delivery']],
      [['orders.manage', 'sales.create', 'purchase_orders.manage'], ['short-book']],
      [['sales.view', 'patients.view'], ['prescriptions']],
      [['imports.manage', 'samarth.sync'], ['bulk-purchase', 'imports', 'migration']],
      [['claims.manage', 'purchase.view'], ['claims']], [['claims.manage', 'accounts.voucher'], ['tds-purchase']],
      [['purchase.create', 'accounts.voucher'], ['general-purchase']],
      [['transfers.request', 'transfers.approve', 'transfers.receive'], ['stock-transfers']],
      [['utilities.manage', 'inventory.adjust'], ['stock-check']], [['masters.view', 'sales.create'], ['kits']],
      [['dayclose.close', 'dayclose.reopen', 'accounts.view'], ['day-close']],
      [['reports.view', 'reports.financial'], ['samarth-reports']], [['masters.manage', 'imports.manage'], ['default-masters']],
      [['users.manage', 'settings.manage'], ['devices']], [['settings.manage', 'backup.manage'], ['cloud-backup']],
      [['documents.send', 'audit.view'], ['message-logs']], [['settings.manage', 'users.manage'], ['compatibility']],
      [['settings.manage', 'masters.manage'], ['label-designer']],
    ];
    const expected: Record<string, unknown> = {};
    for (const [right, keys] of BY_RIGHT) for (const key of keys) expected[key] = right;
    expect(Object.keys(expected).sort()).toEqual(MODULE_INFO.map((m) => m.key).sort());
    for (const m of MODULE_INFO) expect([m.key, m.permission]).toEqual([m.key, expected[m.key]]);
  });

  it('canOpen and the first module follow the permission test', () => {
    expect(canOpen(BY_KEY.kits as ModuleInfo, holding('sales.create'))).toBe(true);
    expect(canOpen(BY_KEY.items as ModuleInfo, holding('sales.create'))).toBe(false);
    expect(canOpen(BY_KEY.support as ModuleInfo, holding())).toBe(true);
    expect(firstModuleKey(holding('dashboard.view', 'sales.create'))).toBe('dashboard');
    expect(firstModuleKey(holding('sales.create'))).toBe('sales-entry');
    expect(firstModuleKey(holding())).toBe('keyboard');
  });
});

describe('menu search', () => {
  const all = () => true;
  it.each([
    ['stock', ['stock', 'movements', 'adjustment', 'opening-stock', 'stock-check', 'stock-transfers', 'item-query']],
    ['  SALES ', NAV_GROUPS[1]?.items],
    ['default', ['default-masters']],
  ])('"%s"', (query, keys) => {
    expect(searchNav(query, NAV_GROUPS, BY_KEY, all).map((h) => h.module.key)).toEqual(keys);
  });

  it('gives the first group as the hint', () => {
    expect(searchNav('default', NAV_GROUPS, BY_KEY, all)[0]?.group).toBe('Products');
  });
});

describe('Sidebar', () => {
  beforeEach(() => localStorage.clear());

  function renderSidebar(rights: string[], props: Parameters<typeof Sidebar>[0] = {}) {
    const can = holding(...rights);
    return render(
      <WorkspaceProvider modules={BY_KEY} canOpen={(m) => canOpen(m, can)} initial={firstModuleKey(can)}>
        <Sidebar {...props} />
      </WorkspaceProvider>,
    );
  }

  const nav = () => within(screen.getByRole('navigation', { name: 'Main menu' }));

  it('shows a sales.create-only user the groups and items it may open', () => {
    localStorage.setItem('qv.nav', JSON.stringify({ Products: true, System: true, Utilities: true, Settings: true }));
    renderSidebar(['sales.create']);
    const labels = nav()
      .getAllByRole('button')
      .map((b) => b.textContent);
    expect(labels).toEqual([
      'Sales',
      'Sales Entry',
      'Short Book',
      'Products',
      'Kit Master',
      'Settings',
      'Keyboard Shortcuts',
      'Appearance',
      'System',
      'Security & Devices',
      'Server Connection',
      'Utilities',
      'Print Center',
      'Main Menu',
      'Support',
    ]);
  });

  it('keeps Doctors a group with one allowed item, and stores a flipped group at once', () => {
    renderSidebar(['patients.view']);
    const header = nav().getByRole('button', { name: 'Doctors' });
    expect(header).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(header);
    expect(nav().getByRole('button', { name: 'Patients' })).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('qv.nav') ?? '')).toEqual({ Doctors: true });
  });

  it('opens the group of the active module without stored state; a bad qv.nav reads as empty', () => {
    localStorage.setItem('qv.nav', '{not json');
    renderSidebar(['sales.create']);
    const header = nav().getByRole('button', { name: 'Sales' });
    expect(header).toHaveAttribute('aria-expanded', 'true');
    fireEvent.click(header);
    expect(header).toHaveAttribute('aria-expanded', 'false');
    expect(header).toHaveClass('nav-active');
  });

  it('searches, opens the first result with Enter, and says when nothing matches', () => {
    renderSidebar(['*']);
    const input = screen.getByPlaceholderText('Search menu…');
    fireEvent.change(input, { target: { value: 'xyz' } });
    expect(screen.getByText('No screen matches “xyz”.')).toBeInTheDocument();
    fireEvent.change(input, { target: { value: 'ledg' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(input).toHaveValue('');
    expect(nav().getByRole('button', { name: 'Ledger' })).toHaveClass('nav-active');
  });

  it('in the drawer, an opening closes the drawer; Help sits under "More" beside custom content', () => {
    let closed = 0;
    renderSidebar(['*'], { drawer: true, onClose: () => closed++, custom: <div>tree</div>, onHelp: () => {} });
    expect(screen.getByText('tree')).toBeInTheDocument();
    expect(within(screen.getByRole('navigation', { name: 'More' })).getByTitle('Help (F1)')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('Search menu…'), { target: { value: 'stock' } });
    fireEvent.click(screen.getByRole('button', { name: /Stock Movements/ }));
    expect(closed).toBe(1);
  });
});
