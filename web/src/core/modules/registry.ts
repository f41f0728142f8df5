// The module registry's data: one entry per screen of the shop application, in registry
// order. The screen code itself is attached by the composition root, so this layer never
// imports a feature.
import {
  ArrowLeftRight, Award, Bike, BookOpen, BookText, Boxes, Building, Building2, Calculator,
  CalendarCheck, CalendarClock, CalendarDays, CalendarRange, ClipboardCheck, ClipboardList, CloudUpload,
  Database, Factory, FileChartColumn, FileCheck, FileClock, FileCode, FileCog, FilePen, FileText,
  FileType, FileWarning, FolderTree, Gift, Globe, HandCoins, HeartPulse, History, IdCard, IndianRupee,
  Keyboard, Landmark, Layers, LayoutDashboard, LifeBuoy, ListTodo, ListTree, LogIn, Menu, MessageSquare,
  MessagesSquare, Monitor, MoveRight, Network, Package, PackageOpen, PackagePlus, PackageSearch, Palette,
  PenTool, Percent, PillBottle, Plane, PlugZap, Printer, PrinterCheck, Receipt, RefreshCw, ScanLine,
  ScrollText, Server, Settings2, Shield, ShieldCheck, ShoppingCart, SlidersHorizontal,
  SlidersVertical, Smartphone, Stethoscope, Tag, Tags, Target, ToggleRight, Truck, Undo2, Upload,
  UserCog, UserRound, UserSearch, Users, Wallet, Wrench, Scale, type LucideIcon,
} from 'lucide-react';

/** Absent or empty: every signed-in user; a string: that right; a list: any one of them. */
export type ModulePermission = string | readonly string[] | undefined;

/** A module as the registry knows it without its screen code. */
export interface ModuleInfo {
  key: string;
  title: string;
  icon: LucideIcon;
  permission?: ModulePermission;
  multi: boolean;
}

/** Titles that are not simply the key's words capitalised. */
export const TITLE_EXCEPTIONS: Readonly<Record<string, string>> = {
  claims: 'Claim Memo',
  'claim-writeoff': 'Write Off / Settle Claim',
  'tds-purchase': 'TDS - On Purchase',
  'general-purchase': 'General Purchase (Expenses)',
  movements: 'Stock Movements',
  adjustment: 'Stock Adjustment',
  'stock-check': 'Stock Checking (Scanning)',
  'item-query': 'Item Stock / Rates Query',
  'patient-query': 'Patient Details',
  'supplier-query': 'Supplier Details',
  'company-query': 'Company Details',
  labels: 'Label Printing',
  items: 'Item Master',
  kits: 'Kit Master',
  'lookup-masters': 'Small Masters',
  budgets: 'Budgets & Targets',
  accounts: 'Chart of Accounts',
  'cheque-refunds': 'Cheque Paid Back (Mediclaim)',
  'tally-export': 'Tally XML Export',
  'samarth-reports': 'Report Printing',
  imports: 'Import Center',
  samarth: 'Daily Sync (SM / Ecog / Mrgerp / Medivs)',
  leaves: 'Leave Requests',
  company: 'Company Profile',
  assets: 'Assets & AMC',
  roles: 'Roles & Permissions',
  'company-website': 'Customer Website',
  'shop-controls': 'Company Settings',
  security: 'Security & Devices',
  devices: 'Devices & Pairing',
  'cloud-backup': 'Cloud Backup & Sync',
  'message-logs': 'Message Log',
  'einvoice-settings': 'E-invoice Setup',
  einvoices: 'E-invoices (IRN)',
  compatibility: 'UI & Compatibility',
  migration: 'Software Migration Assistant',
  keyboard: 'Keyboard Shortcuts',
};

/** The default title: the key's words capitalised and joined by blanks. */
export function titleFromKey(key: string): string {
  return key
    .split('-')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

/** Modules that may have several tabs open. */
export const MULTI_MODULES: readonly string[] = ['sales-entry', 'purchase-entry', 'voucher-entry', 'imports'];

const ORDERS = ['orders.manage', 'sales.view'];
const IMPORTING = ['imports.manage', 'samarth.sync'];

// [key, icon, permission] in registry order.
const TABLE: readonly [string, LucideIcon, ModulePermission?][] = [
  ['dashboard', LayoutDashboard, 'dashboard.view'],
  ['sales-entry', ShoppingCart, 'sales.create'],
  ['sales-history', History, 'sales.view'],
  ['cash-scroll', Wallet, ['shifts.manage', 'dayclose.close']],
  ['patient-orders', ClipboardList, ORDERS],
  ['order-scroll', ScrollText, ORDERS],
  ['short-book', ListTodo, ['orders.manage', 'sales.create', 'purchase_orders.manage']],
  ['home-delivery', Bike, ORDERS],
  ['prescriptions', FileText, ['sales.view', 'patients.view']],
  ['purchase-entry', PackagePlus, 'purchase.create'],
  ['purchase-history', Receipt, 'purchase.view'],
  ['bulk-purchase', Upload, IMPORTING],
  ['purchase-orders', ClipboardCheck, 'purchase_orders.manage'],
  ['claims', FileWarning, ['claims.manage', 'purchase.view']],
  ['claim-received', HandCoins, 'claims.manage'],
  ['claim-writeoff', Undo2, 'claims.manage'],
  ['tds-purchase', Percent, ['claims.manage', 'accounts.voucher']],
  ['general-purchase', IndianRupee, ['purchase.create', 'accounts.voucher']],
  ['stock', Package, 'inventory.view'],
  ['batches', Layers, 'inventory.view'],
  ['expiry', CalendarClock, 'inventory.view'],
  ['movements', ArrowLeftRight, 'inventory.view'],
  ['adjustment', SlidersVertical, 'inventory.adjust'],
  ['opening-stock', PackageOpen, 'inventory.adjust'],
  ['stock-transfers', Truck, ['transfers.request', 'transfers.approve', 'transfers.receive']],
  ['security', Shield],
  ['stock-check', ScanLine, ['utilities.manage', 'inventory.adjust']],
  ['item-query', PackageSearch, 'query.view'],
  ['patient-query', HeartPulse, 'query.view'],
  ['supplier-query', UserSearch, 'query.view'],
  ['company-query', Building2, 'query.view'],
  ['trace-payments', Landmark, 'query.view'],
  ['labels', Tag, 'labels.print'],
  ['label-templates', Tags, 'labels.print'],
  ['items', PillBottle, 'masters.view'],
  ['generics', FolderTree, 'masters.view'],
  ['schemes', Gift, 'masters.view'],
  ['budgets', Target, 'accounts.view'],
  ['manufacturers', Factory, 'masters.view'],
  ['categories', ListTree, 'masters.view'],
  ['taxes', Calculator, 'masters.view'],
  ['customers', Users, 'masters.view'],
  ['suppliers', Truck, 'masters.view'],
  ['doctors', Stethoscope, 'masters.view'],
  ['kits', Boxes, ['masters.view', 'sales.create']],
  ['lookup-masters', Database, 'masters.view'],
  ['patients', UserRound, 'patients.view'],
  ['accounts', BookOpen, 'accounts.view'],
  ['ledger', BookText, 'accounts.view'],
  ['vouchers', FileText, 'accounts.view'],
  ['voucher-entry', FilePen, 'accounts.voucher'],
  ['cheque-refunds', Undo2, 'accounts.voucher'],
  ['opening-outstanding', Scale, 'accounts.voucher'],
  ['tally-export', FileCode, 'accounts.view'],
  ['day-close', CalendarCheck, ['dayclose.close', 'dayclose.reopen', 'accounts.view']],
  ['samarth-reports', Printer, ['reports.view', 'reports.financial']],
  ['reports', FileChartColumn, 'reports.view'],
  ['utilities', Wrench, 'utilities.manage'],
  ['imports', Upload, IMPORTING],
  ['default-masters', Database, ['masters.manage', 'imports.manage']],
  ['import-log', FileClock, 'imports.manage'],
  ['samarth', RefreshCw, 'samarth.sync'],
  ['employees', IdCard, 'hrms.view'],
  ['attendance', CalendarDays, 'hrms.view'],
  ['payroll', IndianRupee, 'hrms.view'],
  ['leaves', Plane, 'hrms.view'],
  ['company', Building, 'mediadmin.manage'],
  ['licences', Award, 'mediadmin.manage'],
  ['assets', Monitor, 'mediadmin.manage'],
  ['branches', Network, 'mediadmin.manage'],
  ['users', UserCog, 'users.manage'],
  ['roles', ShieldCheck, 'roles.manage'],
  ['audit-logs', ScrollText, 'audit.view'],
  ['login-logs', LogIn, 'audit.view'],
  ['financial-years', CalendarRange, 'settings.manage'],
  ['company-website', Globe, 'settings.manage'],
  ['shop-controls', ToggleRight, 'settings.manage'],
  ['devices', Smartphone, ['users.manage', 'settings.manage']],
  ['local-server', Server, 'settings.manage'],
  ['server-connection', PlugZap],
  ['cloud-backup', CloudUpload, ['settings.manage', 'backup.manage']],
  ['settings', Settings2, 'settings.manage'],
  ['bill-format', FileType, 'settings.manage'],
  ['bill-designer', Palette, 'settings.manage'],
  ['printers', Printer, 'integrations.manage'],
  ['messaging', MessageSquare, 'integrations.manage'],
  ['message-logs', MessagesSquare, ['documents.send', 'audit.view']],
  ['einvoice-settings', FileCog, 'integrations.manage'],
  ['einvoices', FileCheck, 'einvoice.manage'],
  ['compatibility', SlidersHorizontal, ['settings.manage', 'users.manage']],
  ['main-menu', Menu],
  ['migration', MoveRight, IMPORTING],
  ['print-center', PrinterCheck],
  ['label-designer', PenTool, ['settings.manage', 'masters.manage']],
  ['keyboard', Keyboard],
  ['appearance', Palette],
  ['support', LifeBuoy],
];

/** Every module of the shop application in registry order, without screen code. */
export const MODULE_INFO: readonly ModuleInfo[] = TABLE.map(([key, icon, permission]) => ({
  key,
  title: TITLE_EXCEPTIONS[key] ?? titleFromKey(key),
  icon,
  ...(permission !== undefined ? { permission } : {}),
  multi: MULTI_MODULES.includes(key),
}));

export type { LucideIcon };
