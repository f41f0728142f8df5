// The rules of the patient orders and the order scroll: statuses, the scroll's filter
// buttons, which actions an order offers, and the bodies the screen sends.
import type { BadgeTone } from '../../kit';
import { formatNumber, whatsappLink } from '../../kit';

export const ORDER_STATUSES = ['pending', 'ordered', 'arrived', 'delivered', 'cancelled'] as const;
export type OrderStatus = (typeof ORDER_STATUSES)[number];

export const ORDER_STATUS_TONES: Readonly<Record<OrderStatus, BadgeTone>> = {
  pending: 'yellow',
  ordered: 'blue',
  arrived: 'green',
  delivered: 'gray',
  cancelled: 'red',
};

export const OPEN_STATUSES = 'pending,ordered,arrived';
export const ADVANCE_MODES = ['cash', 'upi', 'card', 'bank', 'cheque'] as const;

export interface PatientOrderItem {
  item_id: number | null;
  item_name: string;
  quantity: number | string;
  rate: number | string | null;
  remarks: string | null;
}

export interface PatientOrder {
  id: number;
  order_no: string;
  order_date: string;
  customer_id: number | null;
  customer_name: string;
  customer_phone: string | null;
  customer_address: string | null;
  doctor_id: number | null;
  doctor_name: string | null;
  expected_date: string | null;
  remarks: string | null;
  advance_amount: number;
  advance_mode: string;
  supplier: { name: string | null } | null;
  status: OrderStatus;
  items: PatientOrderItem[];
  sale: { bill_no: string | null; invoice_no: string | null } | null;
}

export interface OrderSummary {
  pending?: { count: number };
  ordered?: { count: number };
  arrived?: { count: number };
  delivered?: { count: number };
  overdue?: number;
}

export function isOpen(status: string): boolean {
  return status === 'pending' || status === 'ordered' || status === 'arrived';
}

export interface ScrollFilter {
  status: string;
  overdue: boolean;
}

/** The scroll's status buttons: pending, ordered and arrived turn overdue off; pressing the
 * selected one returns to the open statuses; delivered keeps overdue as it was. */
export function pressStatus(filter: ScrollFilter, status: string): ScrollFilter {
  if (filter.status === status) return { ...filter, status: OPEN_STATUSES };
  if (status === 'delivered') return { ...filter, status };
  return { status, overdue: false };
}

export function toggleOverdue(filter: ScrollFilter): ScrollFilter {
  return { ...filter, overdue: !filter.overdue };
}

/** The list's query parameters: `status` and `overdue` only when set. */
export function orderListParams(filter: ScrollFilter): Record<string, string> {
  const out: Record<string, string> = {};
  if (filter.status) out.status = filter.status;
  if (filter.overdue) out.overdue = 'true';
  return out;
}

export type OrderAction = 'print' | 'whatsapp' | 'edit' | 'ordered' | 'arrived' | 'bill' | 'cancel';

/** The detail dialog's footer, in order, for this order and user. */
export function orderActions(order: Pick<PatientOrder, 'status' | 'customer_phone'>, can: (right: string) => boolean): OrderAction[] {
  const out: OrderAction[] = ['print'];
  if (order.customer_phone) out.push('whatsapp');
  if (!can('orders.manage') || !isOpen(order.status)) return out;
  out.push('edit');
  if (order.status === 'pending') out.push('ordered');
  if (order.status === 'pending' || order.status === 'ordered') out.push('arrived');
  if (can('sales.create')) out.push('bill');
  out.push('cancel');
  return out;
}

export function cancelConfirmText(advance: number): string {
  return `The advance ₹${formatNumber(advance)} will be refunded (reversed). Continue?`;
}

/** The WhatsApp chat of the order's message. */
export function orderChatLink(message: { phone: string; text: string }): string {
  return whatsappLink(message.phone ?? '', message.text ?? '');
}

function num(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  return Number.isFinite(n) ? n : 0;
}

export function lineAmount(line: Pick<PatientOrderItem, 'quantity' | 'rate'>): number {
  if (line.rate === null || line.rate === '') return 0;
  return num(line.quantity) * num(line.rate);
}

export function estimatedTotal(lines: readonly Pick<PatientOrderItem, 'quantity' | 'rate'>[]): number {
  return lines.reduce((sum, line) => sum + lineAmount(line), 0);
}

export function itemsText(items: readonly PatientOrderItem[]): string {
  return items.map((i) => `${i.item_name} ×${i.quantity}`).join(', ');
}

export interface OrderFormState {
  customer_id: number | null;
  customer_name: string;
  customer_phone: string;
  customer_address: string;
  doctor_id: number | null;
  doctor_name: string;
  expected_date: string;
  remarks: string;
  advance_amount: string;
  advance_mode: string;
  items: PatientOrderItem[];
}

export function emptyOrderForm(): OrderFormState {
  return {
    customer_id: null,
    customer_name: '',
    customer_phone: '',
    customer_address: '',
    doctor_id: null,
    doctor_name: '',
    expected_date: '',
    remarks: '',
    advance_amount: '',
    advance_mode: 'cash',
    items: [],
  };
}

export function formOf(order: PatientOrder): OrderFormState {
  return {
    customer_id: order.customer_id ?? null,
    customer_name: order.customer_name ?? '',
    customer_phone: order.customer_phone ?? '',
    customer_address: order.customer_address ?? '',
    doctor_id: order.doctor_id ?? null,
    doctor_name: order.doctor_name ?? '',
    expected_date: order.expected_date ?? '',
    remarks: order.remarks ?? '',
    advance_amount: '',
    advance_mode: order.advance_mode || 'cash',
    items: (order.items ?? []).map((i) => ({ ...i, rate: i.rate ?? '', remarks: i.remarks ?? '' })),
  };
}

const nullIfEmpty = (text: string) => (text.trim() === '' ? null : text);

/** The body of POST (new, with the order date and the advance) or PUT (an edit). */
export function orderBody(form: OrderFormState, isNew: boolean, today: string): Record<string, unknown> {
  const body: Record<string, unknown> = {
    customer_id: form.customer_id,
    customer_name: form.customer_name,
    customer_phone: form.customer_phone,
    customer_address: form.customer_address,
    doctor_id: form.doctor_id,
    doctor_name: form.doctor_name,
    expected_date: nullIfEmpty(form.expected_date),
    remarks: nullIfEmpty(form.remarks),
    items: form.items.map((line) => {
      const rate = num(line.rate);
      return {
        item_id: line.item_id,
        item_name: line.item_name,
        quantity: num(line.quantity),
        rate: line.rate === null || String(line.rate).trim() === '' || rate === 0 ? null : rate,
        remarks: nullIfEmpty(line.remarks ?? ''),
      };
    }),
  };
  if (isNew) {
    const advance = num(form.advance_amount);
    body.order_date = today;
    body.advance_amount = advance === 0 ? null : advance;
    body.advance_mode = form.advance_mode;
  }
  return body;
}
