// Sidebar groups and the rules that filter and search them.
import {
  BookOpen, Boxes, Contact, FileChartColumn, LayoutDashboard, LifeBuoy, PackageSearch, PillBottle,
  Barcode, Settings, ShieldCheck, ShoppingCart, SlidersHorizontal, Stethoscope, Truck, Users, Wrench,
  type LucideIcon,
} from 'lucide-react';
import { storageGetJson } from '../storage';
import type { ModuleInfo, ModulePermission } from './registry';

export interface NavGroup {
  label: string;
  icon: LucideIcon;
  items: readonly string[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  { label: 'Dashboard', icon: LayoutDashboard, items: ['dashboard'] },
  {
    label: 'Sales',
    icon: ShoppingCart,
    items: ['sales-entry', 'sales-history', 'cash-scroll', 'patient-orders', 'order-scroll', 'short-book', 'home-delivery', 'prescriptions', 'einvoices'],
  },
  {
    label: 'Purchase',
    icon: Truck,
    items: ['purchase-entry', 'purchase-history', 'bulk-purchase', 'purchase-orders', 'claims', 'claim-received', 'claim-writeoff', 'tds-purchase', 'general-purchase'],
  },
  {
    label: 'Inventory',
    icon: Boxes,
    items: ['stock', 'batches', 'expiry', 'movements', 'adjustment', 'opening-stock', 'stock-check', 'stock-transfers'],
  },
  { label: 'Query', icon: PackageSearch, items: ['item-query', 'patient-query', 'supplier-query', 'company-query', 'trace-payments'] },
  { label: 'Barcode', icon: Barcode, items: ['labels', 'label-designer', 'label-templates'] },
  {
    label: 'Products',
    icon: PillBottle,
    items: ['items', 'generics', 'manufacturers', 'categories', 'taxes', 'kits', 'schemes', 'lookup-masters', 'default-masters'],
  },
  {
    label: 'Accounts',
    icon: BookOpen,
    items: ['ledger', 'vouchers', 'voucher-entry', 'day-close', 'accounts', 'cheque-refunds', 'opening-outstanding', 'budgets', 'tally-export'],
  },
  { label: 'Customers', icon: Users, items: ['customers'] },
  { label: 'Suppliers', icon: Truck, items: ['suppliers'] },
  { label: 'Doctors', icon: Stethoscope, items: ['doctors', 'patients'] },
  { label: 'Reports', icon: FileChartColumn, items: ['reports', 'samarth-reports'] },
  { label: 'Deda Vizod', icon: ShieldCheck, items: ['company', 'licences', 'assets', 'branches'] },
  { label: 'HRMS', icon: Contact, items: ['employees', 'attendance', 'payroll', 'leaves'] },
  {
    label: 'Settings',
    icon: SlidersHorizontal,
    items: ['settings', 'compatibility', 'bill-format', 'bill-designer', 'printers', 'messaging', 'einvoice-settings', 'keyboard', 'appearance'],
  },
  {
    label: 'System',
    icon: Settings,
    items: ['users', 'roles', 'security', 'shop-controls', 'company-website', 'devices', 'local-server', 'server-connection', 'cloud-backup', 'financial-years', 'audit-logs', 'login-logs', 'message-logs'],
  },
  {
    label: 'Utilities',
    icon: Wrench,
    items: ['utilities', 'print-center', 'migration', 'imports', 'default-masters', 'import-log', 'samarth', 'main-menu'],
  },
  { label: 'Support', icon: LifeBuoy, items: ['support'] },
];

/** The session's permission test as the registry uses it. */
export type PermissionTest = (requirement?: ModulePermission) => boolean;

/** Whether the user may open the module: the permission test applied to its permission. */
export function canOpen(module: Pick<ModuleInfo, 'permission'>, can: PermissionTest): boolean {
  return can(module.permission);
}

/** The shop's first module: dashboard, else sales entry, else the keyboard screen. */
export function firstModuleKey(can: PermissionTest): string {
  if (can('dashboard.view')) return 'dashboard';
  if (can('sales.create')) return 'sales-entry';
  return 'keyboard';
}

export interface ShownGroup<M extends ModuleInfo = ModuleInfo> {
  group: NavGroup;
  modules: M[];
}

/** Groups with their registered, allowed modules; empty groups left out. */
export function visibleGroups<M extends ModuleInfo>(
  nav: readonly NavGroup[],
  modules: Readonly<Record<string, M>>,
  allowed: (module: M) => boolean,
): ShownGroup<M>[] {
  const out: ShownGroup<M>[] = [];
  for (const group of nav) {
    const shown = group.items.map((key) => modules[key]).filter((m): m is M => !!m && allowed(m));
    if (shown.length > 0) out.push({ group, modules: shown });
  }
  return out;
}

export interface NavHit<M extends ModuleInfo = ModuleInfo> {
  module: M;
  /** The label of the first group that lists the module. */
  group: string;
}

/** Modules whose title or group label contains the query, each once, in sidebar order. */
export function searchNav<M extends ModuleInfo>(
  query: string,
  nav: readonly NavGroup[],
  modules: Readonly<Record<string, M>>,
  allowed: (module: M) => boolean,
): NavHit<M>[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const taken = new Set<string>();
  const hits: NavHit<M>[] = [];
  for (const group of nav) {
    const groupMatches = group.label.toLowerCase().includes(q);
    for (const key of group.items) {
      const module = modules[key];
      if (!module || taken.has(key) || !allowed(module)) continue;
      if (groupMatches || module.title.toLowerCase().includes(q)) {
        taken.add(key);
        hits.push({ module, group: group.label });
      }
    }
  }
  return hits;
}

/** Stored open states of the groups; anything but an object of booleans reads as empty. */
export function readNavState(storageKey: string): Record<string, boolean> {
  const stored = storageGetJson<unknown>(storageKey);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return {};
  const out: Record<string, boolean> = {};
  for (const [label, open] of Object.entries(stored as Record<string, unknown>)) {
    if (typeof open === 'boolean') out[label] = open;
  }
  return out;
}
