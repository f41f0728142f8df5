import { cls } from '../cls';
import { formatMoney, formatNumber, round2, toNumber } from './format';

/** An amount with two decimals (with the rupee sign when asked), red below zero. */
export function Money({ value, symbol = false, className }: { value: unknown; symbol?: boolean; className?: string }) {
  return (
    <span className={cls('money', round2(toNumber(value)) < 0 && 'neg', className)}>
      {symbol ? formatMoney(value) : formatNumber(value)}
    </span>
  );
}
