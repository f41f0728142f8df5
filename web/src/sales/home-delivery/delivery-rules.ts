// Rules of the home delivery screen: status words and tones, what a row offers, where a
// collection starts, and the report's columns read from its answer.
import type { BadgeTone, Column } from '../../kit';
import { formatNumber } from '../../kit';

export interface DeliverySale {
  bill_no: string | null;
  invoice_no: string | null;
  customer_name: string | null;
  net_amount: number;
  balance_amount: number | null;
}

export interface Delivery {
  id: number;
  sale: DeliverySale | null;
  address: string;
  phone: string;
  delivery_man: string;
  remarks: string;
  collected_amount: number;
  sent_at: string;
  status: string;
}

export interface SendableBill {
  id: number;
  bill_no: string | null;
  invoice_no: string | null;
  bill_date: string;
  customer_name: string | null;
  customer_phone: string | null;
  net_amount: number;
  balance_amount: number;
}

export const COLLECT_MODES = ['cash', 'upi', 'card', 'bank', 'cheque'] as const;

export function statusWord(status: string): string {
  if (status === 'sent') return 'Out for delivery';
  if (status === 'delivered') return 'Delivered';
  if (status === 'returned') return 'Returned';
  return status;
}

export function statusTone(status: string): BadgeTone {
  return status === 'delivered' ? 'green' : status === 'returned' ? 'red' : 'yellow';
}

export function billLabel(sale: Pick<DeliverySale, 'bill_no' | 'invoice_no'> | null): string {
  return sale?.bill_no || sale?.invoice_no || '';
}

export type DeliveryAction = 'collect' | 'delivered' | 'returned';

/** Row actions: none without orders.manage or on a returned bill; Delivered and Returned while out. */
export function deliveryActions(status: string, mayManage: boolean): DeliveryAction[] {
  if (!mayManage || status === 'returned') return [];
  return status === 'sent' ? ['collect', 'delivered', 'returned'] : ['collect'];
}

/** The amount a collection starts at: what is unpaid, else the whole bill. */
export function collectionStart(sale: Pick<DeliverySale, 'net_amount' | 'balance_amount'> | null): string {
  const balance = Number(sale?.balance_amount);
  const amount = Number.isFinite(balance) && balance > 0 ? balance : Number(sale?.net_amount) || 0;
  return String(Math.round(amount * 100) / 100);
}

export function amountOf(text: string): number {
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : 0;
}

export type ReportRow = Record<string, unknown>;

/** The report's rows whether the answer is a list or an object with `rows`. */
export function reportRows(data: unknown): ReportRow[] {
  if (Array.isArray(data)) return data as ReportRow[];
  if (data && typeof data === 'object' && Array.isArray((data as { rows?: unknown }).rows)) return (data as { rows: ReportRow[] }).rows;
  return [];
}

const MONEY_KEY = /amount|collected|balance|net/;

/** One column per key of the first row whose value is neither an object nor null. */
export function reportColumns(rows: readonly ReportRow[]): Column<ReportRow>[] {
  const first = rows[0];
  if (!first) return [];
  return Object.keys(first)
    .filter((key) => first[key] !== null && typeof first[key] !== 'object')
    .map((key) =>
      MONEY_KEY.test(key)
        ? { key, label: key.replace(/_/g, ' '), type: 'money', render: (row) => formatNumber(row[key]), csv: (row) => Number(row[key] ?? 0).toFixed(2) }
        : { key, label: key.replace(/_/g, ' ') },
    );
}
