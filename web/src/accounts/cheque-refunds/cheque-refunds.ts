// The cheque refund register's rules: what the form sends and how an entry reads.
import { parseAmountText } from '../../kit';

export interface ChequeRefund {
  id: number;
  entry_no: string;
  entry_date: string;
  customer_id: number;
  customer?: { name?: string | null } | null;
  cheque_no: string;
  cheque_date: string | null;
  bank_name: string | null;
  amount: number;
  remarks: string | null;
  status: string;
}

export interface RefundForm {
  customer_id: number | null;
  customer: string;
  amount: string;
  entry_date: string;
  cheque_no: string;
  cheque_date: string;
  bank_name: string;
  remarks: string;
}

export function emptyRefund(today: string): RefundForm {
  return { customer_id: null, customer: '', amount: '', entry_date: today, cheque_no: '', cheque_date: today, bank_name: '', remarks: '' };
}

export const isCancelled = (row: Pick<ChequeRefund, 'status'>): boolean => row.status === 'cancelled';

/** The body of a new entry, or the field errors that keep it from being sent (the server checks the patient). */
export function refundBody(form: RefundForm): { body: Record<string, unknown> } | { errors: Record<string, string> } {
  const errors: Record<string, string> = {};
  const amount = parseAmountText(form.amount);
  if (amount === null) errors.amount = 'Enter an amount';
  if (Object.keys(errors).length > 0) return { errors };
  const orNull = (text: string) => (text.trim() === '' ? null : text.trim());
  return {
    body: {
      customer_id: form.customer_id,
      customer: form.customer,
      amount,
      cheque_no: form.cheque_no.trim(),
      cheque_date: form.cheque_date,
      bank_name: orNull(form.bank_name),
      remarks: orNull(form.remarks),
      entry_date: form.entry_date,
    },
  };
}
