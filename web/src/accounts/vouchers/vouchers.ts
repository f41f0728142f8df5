// Rules of the voucher dialog.
import type { VoucherLine } from '../../core/records';
import { round2, toNumber } from '../../kit';

/** The account cell of a voucher line: its name, else "#" and the account id. */
export function lineAccount(line: Pick<VoucherLine, 'account' | 'account_id'>): string {
  return line.account?.name || `#${line.account_id}`;
}

export function lineTotals(lines: readonly Pick<VoucherLine, 'debit' | 'credit'>[]): { debit: number; credit: number } {
  let debit = 0;
  let credit = 0;
  for (const l of lines) {
    debit += toNumber(l.debit);
    credit += toNumber(l.credit);
  }
  return { debit: round2(debit), credit: round2(credit) };
}
