// The native menus: the full tree (one menu per sidebar group) and the easy everyday tree.
import { MODULE_INFO, NAV_GROUPS } from '../../core/modules';
import type { MenuNode } from '../../core/shell';
import { REPORT_MODULE, slugify, untrimmedSlug } from './build';

const TITLES: Readonly<Record<string, string>> = Object.fromEntries(MODULE_INFO.map((info) => [info.key, info.title]));

/**
 * One menu per sidebar group in the registry's order, its leaves the group's screens. Group keys
 * live under "qv/group/" so that they never equal a screen's key ("qv/" and the module key).
 */
export function nativeFullTree(): MenuNode[] {
  return NAV_GROUPS.map((group) => ({
    key: `qv/group/${untrimmedSlug(group.label)}`,
    label: group.label,
    children: group.items.map((module) => ({ key: `qv/${module}`, label: TITLES[module] ?? module, module, status: 'mapped' as const })),
  }));
}

type EasyLeaf = [id: string, label: string, module: string];

const EASY: ReadonlyArray<[id: string, label: string, leaves: EasyLeaf[]]> = [
  ['billing', 'Billing', [
    ['new-bill', 'New Bill', 'sales-entry'],
    ['bills', 'Bills / Reprint / Return', 'sales-history'],
    ['cash-scroll', 'Cash Scroll', 'cash-scroll'],
    ['patient-orders', 'Patient Orders', 'patient-orders'],
    ['rx', 'Prescriptions', 'prescriptions'],
  ]],
  ['purchase', 'Purchase', [
    ['purchase', 'Purchase Entry', 'purchase-entry'],
    ['purchases', 'Purchase Bills', 'purchase-history'],
    ['orders', 'Orders to Suppliers', 'purchase-orders'],
    ['short-book', 'Short Book', 'short-book'],
    ['claims', 'Expiry / Breakage Claims', 'claims'],
  ]],
  ['stock', 'Stock', [
    ['item-query', 'Item Stock & Rates', 'item-query'],
    ['stock', 'Stock', 'stock'],
    ['expiry', 'Expiry', 'expiry'],
    ['labels', 'Barcode Labels', 'labels'],
  ]],
  ['masters', 'Masters', [
    ['items', 'Items / Medicines', 'items'],
    ['customers', 'Customers', 'customers'],
    ['suppliers', 'Suppliers', 'suppliers'],
    ['doctors', 'Doctors', 'doctors'],
    ['schemes', 'Schemes / Offers', 'schemes'],
    ['default-masters', 'Default Masters (ready-made)', 'default-masters'],
  ]],
  ['money', 'Money', [
    ['receipt', 'Receipt / Payment', 'voucher-entry'],
    ['ledger', 'Ledger', 'ledger'],
    ['dayclose', 'Day Close', 'day-close'],
  ]],
  ['reports', 'Reports', [
    ['reports', 'Reports', 'reports'],
    ['daily', 'Daily Report', REPORT_MODULE],
    ['all-reports', 'All Reports', REPORT_MODULE],
  ]],
  ['settings', 'Settings', [
    ['settings', 'Settings', 'settings'],
    ['bill-format', 'Bill Format', 'bill-format'],
    ['printers', 'Printers', 'printers'],
    ['users', 'Users', 'users'],
    ['backup', 'Backup', 'cloud-backup'],
    ['daily-sync', 'Daily Sync (old software)', 'samarth'],
    ['devices', 'Devices & Pairing', 'devices'],
    ['local-server', 'Local Server', 'local-server'],
  ]],
];

/** The easy style of the native side menu: eight menus, the last holding every screen. */
export function nativeEasyTree(): MenuNode[] {
  const menus: MenuNode[] = EASY.map(([id, label, leaves]) => ({
    key: `easy/${id}`,
    label,
    children: leaves.map(([leafId, leafLabel, module]): MenuNode => {
      const node: MenuNode = { key: `easy/${leafId}`, label: leafLabel, module, status: 'mapped' };
      if (leafId === 'daily') node.params = { report: slugify(leafLabel), title: leafLabel };
      return node;
    }),
  }));
  return [...menus, { key: 'easy/all', label: 'All screens', children: nativeFullTree() }];
}
