// The compatibility profiles: their names, the default record, the key map of each profile and
// the keys that open screens directly.
import type { CompatProfileRecord, ProfileMenuAction } from '../../core/shell';
import { NATIVE_PROFILE, registerProfileKeyMap, type BindingMap } from '../keyboard';

export const PROFILES = ['quillmere', 'samarth', 'eco_green', 'marg', 'medivision'] as const;
export type ProfileKey = (typeof PROFILES)[number];

export const PROFILE_LABELS: Readonly<Record<ProfileKey, string>> = {
  quillmere: 'Quillmere',
  samarth: 'SM',
  eco_green: 'Ecog',
  marg: 'Mrgerp',
  medivision: 'Medivs',
};

export function isProfile(value: unknown): value is ProfileKey {
  return typeof value === 'string' && (PROFILES as readonly string[]).includes(value);
}

export const COMPONENTS = [
  'navigation', 'terminology', 'keyboard', 'billing', 'purchase', 'inventory',
  'accounting', 'reports', 'printing', 'dashboard', 'theme',
] as const;

/** The record that applies when the session carries none. */
export const DEFAULT_COMPATIBILITY: CompatProfileRecord = {
  id: null,
  scope: 'default',
  level: 'default',
  base_software: NATIVE_PROFILE,
  coverage: 'native',
  components: {},
  configured: false,
  effective: Object.fromEntries(COMPONENTS.map((c) => [c, NATIVE_PROFILE])),
};

/** The session's compatibility record, or the default one. */
export function compatRecord(compatibility: unknown): CompatProfileRecord {
  if (!compatibility || typeof compatibility !== 'object' || Array.isArray(compatibility)) return DEFAULT_COMPATIBILITY;
  return compatibility as CompatProfileRecord;
}

/** The profile of one component: `effective` of it when it names a profile, else the native one. */
export function componentProfile(record: CompatProfileRecord, component: string): string {
  const value = record.effective && typeof record.effective === 'object' ? record.effective[component] : undefined;
  return isProfile(value) ? value : NATIVE_PROFILE;
}

/** The keyboard profile a session's record selects. */
export function keyboardProfileOf(compatibility: unknown): string {
  return componentProfile(compatRecord(compatibility), 'keyboard');
}

export const PROFILE_KEY_MAPS: Readonly<Record<ProfileKey, BindingMap>> = {
  quillmere: {},
  samarth: {
    'open:items': 'Ctrl+E',
    'open:patients': 'Ctrl+A',
    'open:purchase-entry': 'Ctrl+P',
    'open:sales-entry': 'Ctrl+S',
    'open:voucher-entry:cheque': 'Ctrl+Q',
    'open:cash-scroll': 'Ctrl+C',
    'open:patient-orders': 'Ctrl+O',
    'open:voucher-entry:cheque-collection': 'Ctrl+L',
    'open:claims': 'Ctrl+M',
    'open:purchase-history:return': 'Ctrl+R',
    'open:tds-purchase': 'Ctrl+T',
    'open:item-query': 'Ctrl+I',
    editAlt: '',
    shortBook: 'F2',
    kitBill: 'F6',
    date: 'Alt+F2',
    stock: 'Alt+F6',
  },
  eco_green: {
    'open:sales-entry': 'F2',
    'open:sales-entry:new': 'Ctrl+F2',
    'open:sales-history:modify': '',
    'open:purchase-entry': 'F3',
    'open:sales-history:credit-note': 'F4',
    'open:purchase-entry:dc': 'Alt+F2',
    'open:claims:dc-return': 'Shift+F2',
    'open:purchase-orders:list': 'Ctrl+Shift+L',
    'open:adjustment': 'Ctrl+Shift+A',
    'open:utilities:batch': 'Ctrl+Shift+B',
    'open:samarth-reports:reconcile': 'Ctrl+Alt+F5',
    'open:opening-stock': 'Ctrl+Shift+Insert',
    'open:voucher-entry:receipt': 'F5',
    'open:voucher-entry:payment': 'Alt+F5',
    'open:voucher-entry:customer-receipt': 'Shift+F4',
    'open:voucher-entry:supplier-payment': 'Ctrl+F6',
    'open:voucher-entry:journal': 'Shift+F5',
    'open:purchase-orders': 'Ctrl+O',
    'open:stock-transfers:out': 'Ctrl+Shift+G',
    'open:stock-transfers:in': 'Ctrl+Shift+R',
    'open:items': 'Ctrl+I',
    'open:batches': 'Ctrl+F12',
    'open:utilities:location': 'Alt+F12',
    'open:short-book': '',
    'open:cloud-backup': 'Ctrl+Shift+F1',
    search: 'Ctrl+H',
    holdAlt: '',
    menu: 'Alt+O',
    reports: '',
    new: 'F7',
    edit: 'F8',
    delete: 'F9',
    save: 'F12',
    hold: 'Shift+F12',
    calculator: 'Ctrl+F11',
    printerSettings: 'Ctrl+F10',
    newMaster: '',
    ledger: '',
    stock: '',
    purchaseHistory: '',
    purchaseOrder: '',
  },
  marg: {
    'open:item-query': 'Ctrl+I',
    'open:customers': 'Ctrl+L',
    'open:sales-history': 'Ctrl+F3',
    'open:sales-history:data-entry': 'Ctrl+F7',
    'open:voucher-entry:bill-adjustment': 'Ctrl+F9',
    'open:utilities:lock': 'Ctrl+F2',
    'open:lookup-masters:narration': 'Ctrl+F12',
    'open:users': 'Ctrl+U',
    'open:sales-entry:counter': 'Alt+Insert',
    save: 'Ctrl+W',
    print: 'Alt+P',
    calculator: 'F12',
    hold: 'Shift+F12',
    printerSettings: 'Ctrl+F11',
    search: 'Ctrl+J',
  },
  medivision: {
    'open:voucher-entry:contra': 'F4',
    'open:voucher-entry:payment': 'F5',
    'open:voucher-entry:receipt': 'F6',
    'open:voucher-entry:journal': 'F7',
    'open:sales-entry': 'F8',
    'open:purchase-entry': 'F9',
    'open:sales-history:misc': 'F10',
    returnMode: 'Alt+F2',
    purchaseHistory: 'Ctrl+H',
    holdAlt: '',
    ledger: '',
    stock: '',
    purchaseOrder: '',
    salesHistory: '',
    calculator: 'Ctrl+F9',
  },
};

for (const profile of PROFILES) registerProfileKeyMap(profile, PROFILE_KEY_MAPS[profile]);

/** A menu action with where the imitated program documents it. */
export interface ProfileAction extends ProfileMenuAction {
  label: string;
  source: string;
}

type Row = [id: string, label: string, module: string, params?: Record<string, unknown> | null, source?: string];

/** Rows of one profile; a row without its own source gets "<document> - <its key>". */
function actions(profile: ProfileKey, document: (id: string) => string, rows: Row[]): ProfileAction[] {
  const keys = PROFILE_KEY_MAPS[profile];
  return rows.map(([id, label, module, params, source]) => ({
    id,
    label,
    module,
    ...(params ? { params } : {}),
    source: source ?? `${document(id)} - ${keys[id] ?? ''}`,
  }));
}

const SM_MASTERS = new Set(['open:items', 'open:patients']);
const ECO_MASTERS = new Set(['open:items', 'open:batches', 'open:utilities:location', 'open:short-book', 'open:cloud-backup']);

export const PROFILE_MENU_ACTIONS: Readonly<Record<ProfileKey, readonly ProfileAction[]>> = {
  quillmere: [],
  samarth: actions(
    'samarth',
    (id) => (SM_MASTERS.has(id) ? 'SM Master Data Entry menu' : id === 'open:item-query' ? 'SM Query menu' : 'SM Transaction Data Entry menu'),
    [
      ['open:items', 'Item Master', 'items'],
      ['open:patients', 'Patient Master', 'patients'],
      ['open:purchase-entry', 'Purchases', 'purchase-entry'],
      ['open:sales-entry', 'Sales Invoice', 'sales-entry'],
      ['open:voucher-entry:cheque', 'Cheque Payments Made', 'voucher-entry', { type: 'payment', mode: 'bank', partyType: 'supplier' }],
      ['open:cash-scroll', 'Cash Scroll', 'cash-scroll'],
      ['open:patient-orders', 'Patient Orders', 'patient-orders'],
      ['open:voucher-entry:cheque-collection', 'Cheque Collection', 'voucher-entry', { type: 'receipt', mode: 'bank', partyType: 'customer' }],
      ['open:claims', 'Claim Memo (Tax Invoice)/(Delv Challan)', 'claims'],
      ['open:purchase-history:return', 'Purchase Return (Saleable)', 'purchase-history'],
      ['open:tds-purchase', 'TDS - On Purchase', 'tds-purchase'],
      ['open:item-query', 'Item Stock/Rates etc.', 'item-query'],
    ],
  ),
  eco_green: actions('eco_green', (id) => (ECO_MASTERS.has(id) ? 'Ecog Express Master menu' : 'Ecog Express Transaction menu'), [
    ['open:sales-entry', 'Sales Invoice', 'sales-entry', null, 'Ecog old manual page_003 - F2'],
    ['open:sales-entry:new', 'Sales Invoice (New window)', 'sales-entry', { newWindow: true }, 'Ecog old manual page_003 - Ctrl+F2'],
    [
      'open:sales-history:modify',
      'Sales Invoice (Modify)',
      'sales-history',
      null,
      'Ecog old manual page_003 - Alt+F2 (Ecog Express: Alt+F2 = DC Purchase, so unassigned)',
    ],
    ['open:purchase-entry:dc', 'DC Purchase', 'purchase-entry'],
    ['open:claims:dc-return', 'DC Return (Purchase)', 'claims'],
    ['open:purchase-orders:list', 'Order List', 'purchase-orders'],
    ['open:adjustment', 'Stock Verification / Adjustment', 'adjustment'],
    [
      'open:utilities:batch',
      'Batch Adjustment',
      'utilities',
      { tool: 'change-batch' },
      'Ecog old manual page_004 - Ctrl+Shift+B (Ecog Express: Batch Adjustment)',
    ],
    ['open:samarth-reports:reconcile', 'Reconciliation of Received/Paid Cheque', 'samarth-reports', { report: 'bank-reconciliation' }],
    ['open:opening-stock', 'Opening Stock', 'opening-stock', null, 'Ecog Express Master menu - Ctrl+Shift+Ins'],
    ['open:purchase-entry', 'Purchase', 'purchase-entry', null, 'Ecog old manual page_003 - F3'],
    ['open:sales-history:credit-note', 'Credit Note', 'sales-history', null, 'Ecog old manual page_003 - F4'],
    ['open:voucher-entry:receipt', 'Receipt', 'voucher-entry', { type: 'receipt' }],
    ['open:voucher-entry:payment', 'Payment', 'voucher-entry', { type: 'payment' }, 'Ecog Express Transaction menu - Alt+F5 (old manual: F6)'],
    ['open:voucher-entry:customer-receipt', 'Customer Receipt', 'voucher-entry', { type: 'receipt', partyType: 'customer' }],
    ['open:voucher-entry:supplier-payment', 'Supplier Payment', 'voucher-entry', { type: 'payment', partyType: 'supplier' }],
    ['open:voucher-entry:journal', 'Journal Voucher', 'voucher-entry', { type: 'journal' }],
    ['open:purchase-orders', 'Purchase Order', 'purchase-orders'],
    ['open:stock-transfers:out', 'Goods Dispatch Note', 'stock-transfers', { tab: 'outgoing' }],
    ['open:stock-transfers:in', 'Goods Receipt Note', 'stock-transfers', { tab: 'incoming' }],
    ['open:items', 'Item Master', 'items', null, 'Ecog old manual page_004 - Ctrl+I'],
    ['open:batches', 'Item Batch Detail', 'batches'],
    ['open:utilities:location', 'Item Rack Detail', 'utilities', { tool: 'location' }],
    ['open:short-book', 'Item Bounce Entry', 'short-book', null, 'Ecog Express Master menu - Ctrl+Shift+B (Ecog Express: Item Bounce Entry)'],
    ['open:cloud-backup', 'Backup on Path', 'cloud-backup'],
  ]),
  marg: actions('marg', () => 'Mrgerp help HOT_KEYS.htm', [
    ['open:item-query', 'Item List', 'item-query'],
    ['open:customers', 'Party List', 'customers'],
    ['open:sales-history', 'Modify Bill', 'sales-history'],
    ['open:sales-history:data-entry', 'Data Entry (open a bill)', 'sales-history'],
    ['open:voucher-entry:bill-adjustment', 'Bill Adjustment', 'voucher-entry', { type: 'receipt', partyType: 'customer' }],
    ['open:utilities:lock', 'Data Freeze', 'utilities', { tool: 'lock' }],
    ['open:lookup-masters:narration', 'Standard Narration', 'lookup-masters', { type: 'narration' }],
    ['open:users', 'Change User', 'users'],
    ['open:sales-entry:counter', 'Counter Challan / Sale', 'sales-entry'],
  ]),
  medivision: actions('medivision', () => 'Medivs voucher key bar', [
    ['open:voucher-entry:contra', 'Contra', 'voucher-entry', { type: 'contra' }],
    ['open:voucher-entry:payment', 'Payment', 'voucher-entry', { type: 'payment' }],
    ['open:voucher-entry:receipt', 'Receipt', 'voucher-entry', { type: 'receipt' }],
    ['open:voucher-entry:journal', 'Journal', 'voucher-entry', { type: 'journal' }],
    ['open:sales-entry', 'Sale', 'sales-entry'],
    ['open:purchase-entry', 'Purchase', 'purchase-entry'],
    ['open:sales-history:misc', 'Misc (Sale Return …)', 'sales-history'],
  ]),
};
