// Rules of the Utilities screen: the tools in their order, the header, the batch picker's
// lines and the checks that keep a tool's button from sending what cannot be right.
import { formatMonth, formatNumber, formatQty, toNumber } from '../../kit';
import type { LookupBatch } from '../../core/records';

export type UtilityToolKey =
  | 'lock'
  | 'change-batch'
  | 'batch-transfer'
  | 'unlock-masters'
  | 'replace-tcs'
  | 'verify-ledger'
  | 'min-max'
  | 'location'
  | 'stock-check'
  | 'carry-forward'
  | 'batch-init'
  | 'systems'
  | 'backup'
  | 'month-end';

export interface UtilityTool {
  key: UtilityToolKey;
  label: string;
  /** The module the tool opens in its own tab, when it opens one. */
  opens?: string;
  /** The tool's whole content, when it only explains. */
  text?: string;
}

export const UTILITY_TOOLS: readonly UtilityTool[] = [
  { key: 'lock', label: 'Lock transaction data' },
  { key: 'change-batch', label: 'Change Batch Number' },
  { key: 'batch-transfer', label: 'Batch to Batch quantity transfer' },
  {
    key: 'unlock-masters',
    label: 'Unlock all masters',
    text:
      'Quillmere never locks a master while another user has it open - every save is checked on the server, so there is nothing to unlock. ' +
      'If a screen seems stuck, close its tab and open it again.',
  },
  {
    key: 'replace-tcs',
    label: 'Replace TCS in item/batch master',
    text:
      'Quillmere does not keep a TCS % in the item or batch master: TCS charged by a supplier is entered as "other charges" on the purchase bill ' +
      'and reported in GST Reports ▸ TCS collected by Supplier.',
  },
  { key: 'verify-ledger', label: 'Re-Create & update Ledger' },
  { key: 'min-max', label: 'Update min/max Order levels' },
  { key: 'location', label: 'Global Location Change' },
  { key: 'stock-check', label: 'Stock checking (Scanning)', opens: 'stock-check' },
  { key: 'carry-forward', label: 'Carry forward Previous year A/c Balances', opens: 'financial-years' },
  { key: 'batch-init', label: 'Batch Initialisation' },
  { key: 'systems', label: 'Check No.Of Systems in Use' },
  { key: 'backup', label: 'Backup Data', opens: 'cloud-backup' },
  { key: 'month-end', label: 'Month End Closing', opens: 'day-close' },
];

/** The tool a tab parameter names; the first tool when it names none. */
export function toolOf(key: unknown): UtilityTool {
  return UTILITY_TOOLS.find((t) => t.key === key) ?? UTILITY_TOOLS[0];
}

export function utilitiesTitle(key: unknown): string {
  return `Utilities ▸ ${toolOf(key).label}`;
}

/** "{batch_no} · exp {mm/yyyy} · stock {quantity} · MRP {mrp}": a batch of the picker. */
export function batchOptionText(b: LookupBatch): string {
  return `${b.batch_no} · exp ${formatMonth(b.expiry_date ?? '')} · stock ${formatQty(b.quantity)} · MRP ${toNumber(b.mrp).toFixed(2)}`;
}

/** "{batch_no} · exp {mm/yyyy} · stock {quantity}": a target of the transfer. */
export function targetOptionText(b: LookupBatch): string {
  return `${b.batch_no} · exp ${formatMonth(b.expiry_date ?? '')} · stock ${formatQty(b.quantity)}`;
}

/** Every batch of the item but the source: the source is never a target. */
export function transferTargets(batches: readonly LookupBatch[], sourceId: string | number | null | undefined): LookupBatch[] {
  return batches.filter((b) => String(b.id) !== String(sourceId ?? ''));
}

/** A typed quantity as a number, or null when it is not one. */
export function typedNumber(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/**
 * "Transfer" sends only a chosen target and a quantity above 0: a negative quantity would
 * move stock the other way.
 */
export function transferSendable(target: string, quantity: string): boolean {
  const n = typedNumber(quantity);
  return target !== '' && n !== null && n > 0;
}

/** The batch correction's body: empty fields as null, the MRP as a number. */
export function changeBatchBody(batchId: string | number, form: { batchNo: string; expiry: string; mrp: string }) {
  const batchNo = form.batchNo.trim();
  return {
    batch_id: Number(batchId),
    batch_no: batchNo === '' ? null : batchNo,
    expiry_date: form.expiry === '' ? null : form.expiry,
    mrp: typedNumber(form.mrp),
  };
}

/** The location change's own checks, made before any request; null when it may be sent. */
export function locationProblem(from: string, manufacturerId: unknown, to: string): string | null {
  if (to.trim() === '') return 'Enter the new location';
  if (from === '' && (manufacturerId === null || manufacturerId === undefined || manufacturerId === '')) {
    return 'Choose the current location or a company';
  }
  return null;
}

/** "₹1,23,456.00" of the books check. */
export function rupees(value: unknown): string {
  return `₹${formatNumber(value)}`;
}

/** The suggested levels as the server stores them. */
export function levelRows(rows: ReadonlyArray<Record<string, unknown>>): Array<{ item_id: unknown; min: unknown; max: unknown }> {
  return rows.map((r) => ({ item_id: r.item_id, min: r.min, max: r.max }));
}

type Row = Record<string, unknown>;

/** Rows with the named columns first, in that order, the others after them as they came. */
export function columnsFirst(rows: readonly Row[], first: readonly string[]): Row[] {
  return rows.map((r) => {
    const out: Row = {};
    for (const key of first) if (key in r) out[key] = r[key];
    for (const [key, value] of Object.entries(r)) if (!(key in out)) out[key] = value;
    return out;
  });
}

export const LEVEL_COLUMNS = ['item', 'sold', 'daily', 'current_min', 'current_max', 'min', 'max'];
export const BATCH_COLUMNS = ['item', 'batch_no', 'expiry_date', 'quantity'];
export const SESSION_COLUMNS = ['user', 'device', 'ip', 'signed_in_at', 'last_used_at'];
export const VOUCHER_COLUMNS = ['voucher_no', 'type', 'date', 'debit', 'credit', 'difference'];
export const PARTY_COLUMNS = ['patient', 'ledger_balance', 'unpaid_bills', 'difference'];
