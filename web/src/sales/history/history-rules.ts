// What the sales history offers for a bill and what its list asks the Shop Server: pure
// rules, so the screen only wires them.
import type { Sale } from '../../core/records';
import type { PrintCopy } from '../../print';
import { saleReturnable } from './return-rows';

export interface BillActionContext {
  /** The shop's today (yyyy-mm-dd). */
  today: string;
  flagshipEnabled: boolean;
  can: (right: string) => boolean;
}

export interface BillActionSet {
  printDate: boolean;
  flagshipCopy: boolean;
  repeat: boolean;
  returnBill: boolean;
  cancel: boolean;
  einvoicePanel: boolean;
}

type ActionSale = Pick<Sale, 'status' | 'document_type' | 'bill_date' | 'items'>;

/** The bill's own actions (printing, the PDF and sending are always offered). */
export function billActionSet(sale: ActionSale, ctx: BillActionContext): BillActionSet {
  const live = sale.status !== 'cancelled';
  const invoice = sale.document_type === 'invoice';
  // Both change what is printed or add a bill: they need the right to bill, not only to look.
  const flagship = ctx.flagshipEnabled && invoice && ctx.can('sales.create');
  return {
    // The server takes a printed date only on a live invoice.
    printDate: flagship && live && sale.bill_date === ctx.today,
    flagshipCopy: flagship,
    repeat: live && ctx.can('sales.create'),
    returnBill: ctx.can('sales.return') && saleReturnable(sale),
    cancel: live && ctx.can('sales.cancel'),
    einvoicePanel: live && invoice && (ctx.can('einvoice.manage') || ctx.can('sales.view')),
  };
}

/** A bill printed before opens on its duplicate. */
export function initialCopy(sale: Pick<Sale, 'print_count'>): PrintCopy {
  return Number(sale.print_count ?? 0) > 0 ? 'duplicate' : 'original';
}

export interface HistoryFilters {
  from: string;
  to: string;
  status: string;
  documentType: string;
  customerId: number | string | null;
}

/** The list's filter parameters; empty ones are left out by the data hooks. */
export function historyParams(filters: HistoryFilters): Record<string, unknown> {
  return {
    from: filters.from,
    to: filters.to,
    status: filters.status,
    document_type: filters.documentType,
    customer_id: filters.customerId ?? '',
  };
}

/** The printed date as sent: the chosen date, or null when the box was emptied. */
export function printDateBody(answer: string): { print_date: string | null } {
  const date = answer.trim();
  return { print_date: date === '' ? null : date };
}

/** Where a tab parameter change leaves the screen. */
export interface TabIntent {
  openId: number | null;
  returnMode: boolean | null;
}

/** `saleId` opens that bill and leaves return mode; `mode` "return" enters it. */
export function tabIntent(params: Readonly<Record<string, unknown>>): TabIntent {
  const raw = params.saleId;
  const id = typeof raw === 'number' ? raw : typeof raw === 'string' && /^\d+$/.test(raw) ? Number(raw) : null;
  if (id !== null && id > 0) return { openId: id, returnMode: false };
  if (params.mode === 'return') return { openId: null, returnMode: true };
  return { openId: null, returnMode: null };
}
