import type { Decimal, Id, IsoDate } from './common';

export const VOUCHER_TYPES = [
  'receipt',
  'payment',
  'expense',
  'journal',
  'contra',
  'sale',
  'purchase',
  'sale_return',
  'purchase_return',
] as const;
export type VoucherType = (typeof VOUCHER_TYPES)[number];

/** The types a user enters by hand on the voucher entry screen. */
export const ENTRY_VOUCHER_TYPES = ['receipt', 'payment', 'expense', 'journal', 'contra'] as const;
export type EntryVoucherType = (typeof ENTRY_VOUCHER_TYPES)[number];

export const VOUCHER_MODES = ['cash', 'bank', 'upi', 'card', 'cheque'] as const;
export type VoucherMode = (typeof VOUCHER_MODES)[number];

export interface VoucherLine {
  id: Id;
  account_id: Id;
  account?: { name?: string | null; code?: string | null } | null;
  narration?: string | null;
  debit: Decimal;
  credit: Decimal;
}

export interface Voucher {
  id: Id;
  voucher_no: string;
  voucher_type: VoucherType;
  entry_date: IsoDate;
  narration?: string | null;
  total: Decimal;
  is_reversed?: boolean;
  lines?: VoucherLine[];
}

/** Body of POST /vouchers, by type. */
export type VoucherInput =
  | {
      type: 'receipt' | 'payment';
      date: IsoDate;
      party_type: 'customer' | 'supplier';
      party_id: Id;
      amount: number;
      mode: VoucherMode;
      reference: string | null;
      narration: string | null;
    }
  | {
      type: 'expense';
      date: IsoDate;
      expense_account_id: Id;
      amount: number;
      mode: VoucherMode;
      narration: string | null;
    }
  | {
      type: 'journal' | 'contra';
      date: IsoDate;
      narration: string | null;
      lines: { account_id: Id; debit: number; credit: number }[];
    };

export const ACCOUNT_TYPES = ['asset', 'liability', 'equity', 'income', 'expense'] as const;
export type AccountType = (typeof ACCOUNT_TYPES)[number];

/** An account of the chart; `opening_balance` positive is debit, negative credit. */
export interface Account {
  id: Id;
  code: string;
  name: string;
  type: AccountType | string;
  parent_id?: Id | null;
  opening_balance?: Decimal | null;
  is_group?: boolean;
  is_active?: boolean;
  party_type?: 'customer' | 'supplier' | string | null;
  party_id?: Id | null;
  system_key?: string | null;
}

/** One posting of a ledger; `balance` is the running balance after it, positive = Dr. */
export interface LedgerLine {
  date: IsoDate;
  voucher_no: string;
  voucher_type: VoucherType | string;
  narration?: string | null;
  debit: Decimal;
  credit: Decimal;
  balance: Decimal;
  reference_type?: string | null;
  reference_id?: Id | null;
}

/** The answer `data` of a ledger read: balances computed by the server, positive = Dr. */
export interface LedgerStatement {
  opening: Decimal;
  closing: Decimal;
  lines: LedgerLine[];
}

/** The answer `data` of a voucher post. */
export interface SavedVoucher {
  voucher_no: string;
  voucher_type: VoucherType | string;
  total: Decimal;
}
