import { LedgerBalance, toNumber } from '../../kit';

/** A party's running balance: "2,500.00 Dr" in red when they owe the shop, "Cr" in green when owed, "0.00" at nil. */
export function PartyBalance({ value }: { value: unknown }) {
  return <LedgerBalance value={toNumber(value)} />;
}
