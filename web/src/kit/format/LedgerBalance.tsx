import { cls } from '../cls';
import { drCrSide, formatDrCr } from './format';

/** A ledger balance as `formatDrCr` text: red when the party owes (Dr), green when owed (Cr). */
export function LedgerBalance({ value, className }: { value: unknown; className?: string }) {
  const { side } = drCrSide(value);
  return <span className={cls('ledger-balance', side === 'Dr' && 'dr', side === 'Cr' && 'cr', className)}>{formatDrCr(value)}</span>;
}
