// The opening outstanding register's rules: the side a tab opens on, the texts of each side,
// and what the bill form sends and keeps for the next bill.
import { parseAmountText } from '../../kit';

export type BillSide = 'purchase' | 'sales';

export interface OpeningBill {
  id: number;
  bill_type: BillSide;
  party_id: number;
  party_name: string;
  bill_no: string;
  bill_date: string;
  due_date: string | null;
  amount: number;
  paid_amount: number;
  remarks: string | null;
}

export const SIDES: ReadonlyArray<{ value: BillSide; label: string }> = [
  { value: 'purchase', label: 'Purchase (payable)' },
  { value: 'sales', label: 'Sales (receivable)' },
];

/** The side named by the tab's `type`; purchase for anything else. */
export function sideFromParams(params: Record<string, unknown> | null | undefined): BillSide {
  return params?.type === 'sales' ? 'sales' : 'purchase';
}

export function sideTexts(side: BillSide) {
  const sales = side === 'sales';
  return {
    title: sales ? 'Opening Outstanding Sales' : 'Opening Outstanding Purchase',
    column: sales ? 'Patient / Customer' : 'Supplier',
    formTitle: sales ? 'Opening outstanding sales bill' : 'Opening outstanding purchase bill',
    party: sales ? 'Customer' : 'Supplier',
    pickFrom: sales ? '/customers' : '/suppliers',
  };
}

export interface BillForm {
  party_id: number | null;
  party_name: string;
  bill_no: string;
  bill_date: string;
  due_date: string;
  amount: string;
  remarks: string;
}

export const EMPTY_BILL: BillForm = { party_id: null, party_name: '', bill_no: '', bill_date: '', due_date: '', amount: '', remarks: '' };

/** After "Save & next": the same party, every bill field empty. */
export function nextBill(form: BillForm): BillForm {
  return { ...EMPTY_BILL, party_id: form.party_id, party_name: form.party_name };
}

/** The body of a bill, or the field errors that keep it from being sent. */
export function billBody(side: BillSide, form: BillForm): { body: Record<string, unknown> } | { errors: Record<string, string> } {
  const amount = parseAmountText(form.amount);
  if (amount === null) return { errors: { amount: 'Enter an amount' } };
  const orNull = (text: string) => (text.trim() === '' ? null : text.trim());
  return {
    body: {
      bill_type: side,
      party_id: form.party_id,
      bill_no: form.bill_no.trim(),
      bill_date: form.bill_date,
      due_date: orNull(form.due_date),
      amount,
      remarks: orNull(form.remarks),
    },
  };
}
