// The default masters a shop may copy into its own data, and the texts of the import.

export type DefaultMasterKey = 'categories' | 'manufacturers' | 'suppliers' | 'items';

export interface DefaultMasterPart {
  key: DefaultMasterKey;
  label: string;
  hint: string;
}

export const DEFAULT_MASTER_PARTS: readonly DefaultMasterPart[] = [
  { key: 'categories', label: 'Categories', hint: 'SM category list (ALLOPATHIC MEDICINE … CUTLERY) with max discount' },
  { key: 'manufacturers', label: 'Companies (manufacturers)', hint: 'Indian pharma companies' },
  { key: 'suppliers', label: 'Suppliers / distributors', hint: 'Common distributors' },
  {
    key: 'items',
    label: 'Medicines',
    hint: 'Medicines of the largest companies with composition, pack and MRP (also adds their companies)',
  },
];

export type MasterCounts = Record<DefaultMasterKey, number>;

export interface DefaultMastersStatus {
  items_mode: string;
  shop: MasterCounts;
  available: MasterCounts;
  imported_items: number;
  catalogue_items: number;
  backups: Array<{ id: string; created_at: string; size: number }>;
}

export interface DefaultMastersResult {
  added: MasterCounts;
  backup?: { id: string } | null;
}

const GROUPED = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 0 });
export const grouped = (n: unknown) => GROUPED.format(Number(n) || 0);

/** The parts offered: in shared mode medicines join the shop on first use and are not imported. */
export function offeredParts(itemsMode: string | null | undefined): DefaultMasterPart[] {
  return DEFAULT_MASTER_PARTS.filter((p) => !(itemsMode === 'shared' && p.key === 'items'));
}

/** From 1 MB the size in MB with one decimal; below, whole KB, at least 1. */
export function backupSizeLabel(bytes: number): string {
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export function importQuestion(parts: readonly DefaultMasterPart[]): string {
  return `Import the Quillmere default ${parts.map((p) => p.label.toLowerCase()).join(', ')}?`;
}

export function importNote(backup: boolean): string {
  return `Only rows your shop does not have yet are added - nothing of yours is changed or deleted.${
    backup ? ' A backup of your shop data is taken first.' : ''
  }`;
}

export function addedText(added: Partial<MasterCounts> | null | undefined): string {
  const a = added ?? {};
  return `Added ${grouped(a.items)} medicines, ${grouped(a.manufacturers)} companies, ${grouped(a.suppliers)} suppliers, ${grouped(
    a.categories,
  )} categories.`;
}

/** The server's file name, else "shop-backup-{id}.zip". */
export function backupFileName(serverName: string | null | undefined, id: string): string {
  return serverName || `shop-backup-${id}.zip`;
}
