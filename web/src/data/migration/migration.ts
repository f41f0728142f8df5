// The migration assistant's rules: the sources a shop can move from, the eight steps in the
// order the data depend on each other, the chosen source kept on the device, and which job
// stands as a step's last import.
import type { ImportJob } from '../../core/records';
import { storageGetJson, storageSetJson } from '../../core/storage';

export interface MigrationSource {
  key: string;
  label: string;
  importSource: string;
  note: string;
}

export const MIGRATION_SOURCES: readonly MigrationSource[] = [
  {
    key: 'samarth',
    label: 'SM',
    importSource: 'samarth',
    note: 'SM report exports - column names are recognised automatically. Daily parallel sync stays available afterwards.',
  },
  {
    key: 'eco_green',
    label: 'Ecog',
    importSource: 'eco_green',
    note: 'Export registers / lists to Excel or CSV from Ecog (Register menu, Internet ▸ Export, Customer CSV loader layout); columns are detected by name. Daily parallel sync stays available afterwards.',
  },
  {
    key: 'marg',
    label: 'Mrgerp',
    importSource: 'marg',
    note: 'Export masters and reports from Mrgerp to Excel / CSV (Utilities ▸ Data Import/Export or any report ▸ Excel); DBF files: save as CSV first. Daily parallel sync stays available afterwards.',
  },
  {
    key: 'medivision',
    label: 'Medivs',
    importSource: 'medivision',
    note: 'In Medivs open the report, Print ▸ Method of Reporting = Excel (Closing stock, Day book, Product list, Customer list …); columns are detected by name. Daily parallel sync stays available afterwards.',
  },
  {
    key: 'other',
    label: 'Other software / Excel / CSV',
    importSource: 'generic',
    note: 'Any Excel, CSV, TXT, JSON or XML file. Purchase bills also from PDF or a photo.',
  },
];

export interface MigrationStep {
  type: string;
  label: string;
  why: string;
}

export const MIGRATION_STEPS: readonly MigrationStep[] = [
  { type: 'items', label: 'Item / medicine master', why: 'Everything else refers to items.' },
  { type: 'suppliers', label: 'Suppliers / distributors', why: 'Needed for purchases and supplier balances.' },
  { type: 'customers', label: 'Customers', why: 'Credit customers and their balances.' },
  { type: 'doctors', label: 'Doctors', why: 'Doctor-wise sales and Schedule H1 register.' },
  { type: 'opening_stock', label: 'Opening stock (batch-wise)', why: 'Batch, expiry, MRP and quantity in hand.' },
  { type: 'outstanding', label: 'Party outstanding', why: 'Opening receivable / payable balances - reconciles accounts.' },
  { type: 'purchase_history', label: 'Purchase history (optional)', why: 'Old purchases for reports and supplier rate history.' },
  { type: 'sales_history', label: 'Sales history (optional)', why: 'Old bills for patient history and reports.' },
];

/** "qv.migration.{company id}", 0 without a company. */
export function migrationKey(companyId: number | string | null | undefined): string {
  return `qv.migration.${companyId ?? 0}`;
}

/** The chosen source; anything absent, unreadable or unknown is `samarth`. */
export function readMigrationSource(companyId: number | string | null | undefined): MigrationSource {
  const stored = storageGetJson<{ source?: unknown }>(migrationKey(companyId));
  const key = stored && typeof stored === 'object' ? stored.source : undefined;
  return MIGRATION_SOURCES.find((s) => s.key === key) ?? MIGRATION_SOURCES[0];
}

export function saveMigrationSource(companyId: number | string | null | undefined, source: string): void {
  storageSetJson(migrationKey(companyId), { source });
}

/**
 * A step's last import: its newest completed job, else its newest job of any status. Each is
 * asked of the server per type, so a busy daily sync cannot push a step's import out of sight.
 */
export function lastImport(completed: ImportJob | null | undefined, newest: ImportJob | null | undefined): ImportJob | null {
  return completed ?? newest ?? null;
}

export const stepDone = (job: ImportJob | null | undefined): boolean => job?.status === 'completed';

/** The paths and parameters a step's two questions are sent with. */
export function lastImportParams(type: string): { completed: Record<string, string | number>; newest: Record<string, string | number> } {
  return { completed: { type, status: 'completed', per_page: 1 }, newest: { type, per_page: 1 } };
}

/** The first job of a paged answer, if any. */
export function firstJob(body: { data?: ImportJob[] } | null | undefined): ImportJob | null {
  return Array.isArray(body?.data) && body.data.length > 0 ? body.data[0] : null;
}
