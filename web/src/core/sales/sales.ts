// The sale request and the sales vocabularies: what the billing screen sends with
// POST /sales (and the offline outbox keeps), and the substitutes of an item.
import { apiClient } from '../http';
import { round2, toNumber } from '../money';
import type { Id, IsoDate } from '../records/common';
import type { ItemLookupHit } from '../records/items';
import { PAYMENT_MODE_KEYS, type PaymentMode, type Sale, type SalePaymentInput } from '../records/sale';
import { DOCUMENT_TYPES, SALE_TYPES, type DocumentType, type SaleType } from '../records/sale-readers';
import { trimmedOrNull, type SaleTotals } from './totals';

export { DOCUMENT_TYPES, SALE_TYPES };

export const DOCUMENT_TYPE_LABELS: Readonly<Record<DocumentType, string>> = {
  invoice: 'Invoice',
  quotation: 'Quotation',
  proforma: 'Proforma',
  flagship: 'Flagship bill (not counted)',
};

const PAYMENT_MODE_LABELS: Readonly<Record<PaymentMode, string>> = {
  cash: 'Cash',
  upi: 'UPI',
  card: 'Card',
  credit: 'Credit',
  bank: 'Bank',
  cheque: 'Cheque',
  wallet: 'Wallet',
};

/** The payment modes in the order the payment dialog offers them. */
export const PAYMENT_MODES: ReadonlyArray<{ value: PaymentMode; label: string }> = PAYMENT_MODE_KEYS.map((value) => ({
  value,
  label: PAYMENT_MODE_LABELS[value],
}));

/** The customer name of a bill without one. */
export const WALK_IN = 'Walk in';

/** One line of the request. */
export interface SaleItemInput {
  item_id: Id;
  batch_id: Id | null;
  quantity: number;
  free_qty: number;
  /** Selling rate per unit, GST included. */
  rate: number;
  discount_percent: number;
}

/** The body of POST /sales, also the payload of an offline outbox entry. */
export interface SaleInput {
  client_uuid: string;
  sale_type: SaleType | string;
  document_type: DocumentType | string;
  bill_date: IsoDate;
  customer_id: Id | null;
  customer_name: string;
  customer_phone: string | null;
  doctor_id: Id | null;
  doctor_name: string | null;
  patient_id: null;
  items: SaleItemInput[];
  bill_discount: number;
  /** Left out when no points are redeemed. */
  redeem_points?: number;
  payments: SalePaymentInput[];
  notes: string | null;
  prescription_id: Id | null;
}

/** The bill's own fields as the billing screen holds them. */
export interface SaleBillHeader {
  client_uuid: string;
  sale_type?: string | null;
  document_type?: string | null;
  /** Defaults to today's date on the device's calendar. */
  bill_date?: IsoDate | null;
  customer_id?: Id | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  doctor_id?: Id | null;
  doctor_name?: string | null;
  notes?: string | null;
  prescription_id?: Id | null;
}

/** A bill line as the request reads it; numbers may still be typed text. */
export interface SaleBillLine {
  item_id: Id;
  batch_id?: Id | null;
  quantity?: unknown;
  free_qty?: unknown;
  rate?: unknown;
  discount_percent?: unknown;
}

/** Loyalty points redeemed on the bill and what they are worth in rupees. */
export interface RedeemedPoints {
  points: number;
  value: number;
}

export interface SaleInputParts {
  header: SaleBillHeader;
  lines: readonly SaleBillLine[];
  /** The totals computed with the bill discount plus the redeemed points' value. */
  totals: Pick<SaleTotals, 'billDiscount'>;
  redeemed?: RedeemedPoints | null;
  payments: readonly SalePaymentInput[];
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** Today on the device's own calendar (not the UTC date), as yyyy-mm-dd. */
export function localToday(now: Date = new Date()): IsoDate {
  return `${String(now.getFullYear()).padStart(4, '0')}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

/** The request body of a bill; members in the order the server documents them. */
export function buildSaleInput({ header, lines, totals, redeemed, payments }: SaleInputParts): SaleInput {
  const points = redeemed ? Math.trunc(toNumber(redeemed.points)) : 0;
  const pointsValue = points > 0 && redeemed ? toNumber(redeemed.value) : 0;
  return {
    client_uuid: header.client_uuid,
    sale_type: trimmedOrNull(header.sale_type) ?? 'retail',
    document_type: trimmedOrNull(header.document_type) ?? 'invoice',
    bill_date: trimmedOrNull(header.bill_date) ?? localToday(),
    customer_id: header.customer_id ?? null,
    customer_name: trimmedOrNull(header.customer_name) ?? WALK_IN,
    customer_phone: trimmedOrNull(header.customer_phone),
    doctor_id: header.doctor_id ?? null,
    doctor_name: trimmedOrNull(header.doctor_name),
    patient_id: null,
    items: lines.map((line) => ({
      item_id: line.item_id,
      batch_id: line.batch_id ?? null,
      quantity: toNumber(line.quantity),
      free_qty: toNumber(line.free_qty),
      rate: toNumber(line.rate),
      discount_percent: toNumber(line.discount_percent),
    })),
    bill_discount: round2(Math.max(0, toNumber(totals.billDiscount) - pointsValue)),
    ...(points > 0 ? { redeem_points: points } : {}),
    payments: payments.map((payment) => ({ ...payment })),
    notes: trimmedOrNull(header.notes),
    prescription_id: header.prescription_id ?? null,
  };
}

/** The answer of POST /sales. */
export interface SaleAnswer {
  data: Sale;
  /** True when the server already held a sale with this client_uuid and answers with it. */
  duplicate?: boolean;
}

/** Sends a bill. Every failure reaches the caller unchanged (it decides on the outbox). */
export async function postSale(body: SaleInput): Promise<SaleAnswer> {
  const answer = await apiClient.post<SaleAnswer>('/sales', body);
  return answer.data;
}

/** A substitute of an item, as GET /items/{id}/alternatives answers it. */
export interface ItemAlternative extends ItemLookupHit {
  /** False when its strength or dosage form differ from the original's. */
  same_strength: boolean;
}

function itemPath(itemId: Id): string {
  if (!Number.isSafeInteger(itemId) || itemId <= 0) throw new Error(`Not an item id: ${String(itemId)}`);
  return `/items/${itemId}`;
}

/** The other active items with the same composition or generic. */
export async function fetchAlternatives(itemId: Id): Promise<ItemAlternative[]> {
  const answer = await apiClient.get<{ data: ItemAlternative[] }>(`${itemPath(itemId)}/alternatives`);
  return answer.data.data ?? [];
}
