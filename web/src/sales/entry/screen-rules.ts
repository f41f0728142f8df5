// Small pure rules of the billing screen: the party fields and the check before payment.
import { toNumber } from '../../core/money';
import type { ComboOption } from '../../kit';
import { WALK_IN, type BillDraft, type BillDraftLine, type LineIssues } from './bill';

export interface CustomerRow {
  id: number | string;
  name: string;
  phone?: string | null;
  discount_percent?: number | string | null;
}

/** A customer option: the name, and below it the phone and "{n}% disc" joined by " · ". */
export function customerOption(row: CustomerRow): ComboOption<CustomerRow> {
  const discount = toNumber(row.discount_percent);
  const sub = [row.phone ?? '', discount > 0 ? `${discount}% disc` : ''].filter(Boolean).join(' · ');
  return { id: row.id, label: row.name, sub, raw: row };
}

/** The bill fields a customer choice sets: a saved party, or none (cleared). */
export function customerPatch(row: CustomerRow | null): Partial<BillDraft> {
  if (!row) return { customer_id: null, customer_name: WALK_IN, customer_phone: '', customer_discount: 0 };
  return {
    customer_id: Number(row.id),
    customer_name: row.name,
    customer_phone: row.phone ?? '',
    customer_discount: toNumber(row.discount_percent),
  };
}

/** A typed cash customer: no saved party, no discount; the phone stays. */
export function freeCustomerPatch(text: string): Partial<BillDraft> {
  return { customer_id: null, customer_name: text.trim() || WALK_IN, customer_discount: 0 };
}

/** Whether "Apply to all lines" has something to do. */
export function someLineDiffers(bill: Pick<BillDraft, 'lines' | 'customer_discount'>): boolean {
  return bill.lines.some((l) => toNumber(l.discount_percent) !== toNumber(bill.customer_discount));
}

export interface BlockingLine {
  line: BillDraftLine;
  index: number;
  message: string;
  column: 'qty' | 'rate' | 'disc';
}

/** The first line whose issues block payment, with the message and the cell to show. */
export function firstBlockingLine(lines: readonly BillDraftLine[], issues: Map<string, LineIssues>): BlockingLine | null {
  for (let index = 0; index < lines.length; index++) {
    const found = issues.get(lines[index].key);
    if (!found) continue;
    if (found.quantity) return { line: lines[index], index, message: found.quantity, column: 'qty' };
    if (found.rate) return { line: lines[index], index, message: found.rate, column: 'rate' };
    if (found.discount) return { line: lines[index], index, message: found.discount, column: 'disc' };
  }
  return null;
}
