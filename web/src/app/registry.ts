// The composition root's half of the module registry: each key's screen code, loaded lazily
// the first time one of its tabs renders. A feature registers its screen by adding its key
// here; keys without a screen yet share one placeholder chunk.
import { lazy, type ComponentType } from 'react';
import { buildRegistry, MODULE_INFO } from '../core/modules';
import ServerConnectionScreen from './connection/ServerConnectionScreen';

type ScreenLoader = () => Promise<{ default: ComponentType }>;

const SCREENS: Readonly<Record<string, ScreenLoader>> = {
  'sales-entry': () => import('../sales/entry/SalesEntryScreen'),
  'sales-history': () => import('../sales/history/SalesHistoryScreen'),
  kits: () => import('../sales/kits/KitMasterScreen'),
  'cash-scroll': () => import('../sales/cash-scroll/CashScrollScreen'),
  'day-close': () => import('../sales/day-close/DayCloseScreen'),
  schemes: () => import('../sales/schemes/SchemesScreen'),
  employees: () => import('../hr/employees/EmployeesScreen'),
  attendance: () => import('../hr/attendance/AttendanceScreen'),
  payroll: () => import('../hr/payroll/PayrollScreen'),
  leaves: () => import('../hr/leaves/LeavesScreen'),
  items: () => import('../inventory/items/ItemMaster'),
  generics: () => import('../inventory/masters/GenericsScreen'),
  manufacturers: () => import('../inventory/masters/ManufacturersScreen'),
  categories: () => import('../inventory/masters/CategoriesScreen'),
  taxes: () => import('../inventory/masters/TaxesScreen'),
  'lookup-masters': () => import('../inventory/masters/LookupMastersScreen'),
  budgets: () => import('../accounts/budgets/BudgetsScreen'),
  accounts: () => import('../accounts/chart/ChartOfAccounts'),
  ledger: () => import('../accounts/ledger/Ledger'),
  vouchers: () => import('../accounts/vouchers/Vouchers'),
  'voucher-entry': () => import('../accounts/voucher-entry/VoucherEntry'),
  'stock-check': () => import('../inventory/stock-check/StockCheck'),
  'stock-transfers': () => import('../inventory/stock-transfers/StockTransfers'),
  'item-query': () => import('../inventory/item-query/ItemQuery'),
  'default-masters': () => import('../inventory/masters/DefaultMastersScreen'),
  stock: () => import('../inventory/stock/StockScreen'),
  batches: () => import('../inventory/batches/BatchesScreen'),
  expiry: () => import('../inventory/expiry/ExpiryScreen'),
  movements: () => import('../inventory/movements/MovementsScreen'),
  adjustment: () => import('../inventory/adjustment/AdjustmentScreen'),
  'opening-stock': () => import('../inventory/opening-stock/OpeningStockScreen'),
  'print-center': () => import('../admin/print-center/PrintCenterScreen'),
  'bill-format': () => import('../admin/bill-format/BillFormatScreen'),
  'bill-designer': () => import('../admin/designer/DesignerScreen'),
  'label-designer': () => import('../admin/designer/DesignerScreen'),
  'label-templates': () => import('../admin/label-templates/LabelTemplatesScreen'),
  labels: () => import('../admin/labels/LabelsScreen'),
  company: () => import('../admin/company/CompanyProfileScreen'),
  settings: () => import('../admin/settings/SettingsScreen'),
  printers: () => import('../admin/printers/PrintersScreen'),
  'shop-controls': () => import('../admin/shop-controls/ShopControlsScreen'),
  'company-website': () => import('../admin/company-website/CompanyWebsiteScreen'),
  branches: () => import('../admin/registers/BranchesScreen'),
  'financial-years': () => import('../admin/registers/FinancialYearsScreen'),
  licences: () => import('../admin/registers/LicencesScreen'),
  assets: () => import('../admin/registers/AssetsScreen'),
  messaging: () => import('../admin/messaging/MessagingScreen'),
  'message-logs': () => import('../admin/messaging/MessageLogScreen'),
  'main-menu': () => import('../admin/main-menu/MainMenuScreen'),
  'local-server': () => import('../admin/local-server/LocalServerScreen'),
  'purchase-entry': () => import('../purchases/entry/PurchaseEntryScreen'),
  'purchase-history': () => import('../purchases/history/PurchaseHistoryScreen'),
  'purchase-orders': () => import('../purchases/orders/PurchaseOrdersScreen'),
  'general-purchase': () => import('../purchases/expenses/GeneralPurchaseScreen'),
  'tds-purchase': () => import('../purchases/expenses/TdsPurchaseScreen'),
  claims: () => import('../purchases/claims/ClaimsScreen'),
  'claim-received': () => import('../purchases/claims/ClaimReceivedScreen'),
  'claim-writeoff': () => import('../purchases/claims/ClaimWriteOffScreen'),
  imports: () => import('../data/imports/ImportCenter'),
  'import-log': () => import('../data/imports/ImportLog'),
  dashboard: () => import('../reports/dashboard/DashboardScreen'),
  reports: () => import('../reports/catalog/ReportsScreen'),
  customers: () => import('../parties/masters/CustomersScreen'),
  suppliers: () => import('../parties/masters/SuppliersScreen'),
  doctors: () => import('../parties/masters/DoctorsScreen'),
  patients: () => import('../parties/masters/PatientsScreen'),
  'patient-query': () => import('../parties/query/PatientQuery'),
  'supplier-query': () => import('../parties/query/SupplierQuery'),
  'company-query': () => import('../parties/query/CompanyQuery'),
  'trace-payments': () => import('../parties/trace-payments/TracePayments'),
};

const placeholder: ScreenLoader = () => import('./PlaceholderScreen');

// Screens that are part of the entry chunk: "Server Connection" must open even when the
// shop server that would deliver further code cannot be reached.
const EAGER: Readonly<Record<string, ComponentType>> = { 'server-connection': ServerConnectionScreen };

export const { MODULES, MODULES_BY_KEY } = buildRegistry(MODULE_INFO, (module) =>
  EAGER[module.key] ?? lazy(SCREENS[module.key] ?? placeholder),
);
