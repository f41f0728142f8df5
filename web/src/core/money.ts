// Money arithmetic shared by the whole page: reading amounts from server values and typed
// text, rounding to paise, and the two-decimal Indian grouping used in amounts of messages.
// Pure functions that never throw on bad input.

const NUMBER_2 = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

const PLAIN_DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** Reads a number from a server value or typed text; anything unusable gives 0. */
export function toNumber(value: unknown): number {
  let n: number;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string') {
    const text = value.trim();
    if (!PLAIN_DECIMAL.test(text)) return 0;
    n = Number(text);
  } else return 0;
  return Number.isFinite(n) ? n : 0;
}

/**
 * Money rounding of the whole system: add 2^-52, then round to paise with exact halves
 * going towards positive infinity (1.005 → 1.01, -1.005 → -1). What rounds to zero is +0,
 * never -0 (which would read "-0.00").
 */
export function round2(value: number): number {
  return Math.round((value + 2 ** -52) * 100) / 100 + 0;
}

/** Indian digit grouping with exactly two decimals ("12,34,567.89"); "0.00", never "-0.00". */
export function formatNumber(value: unknown): string {
  const n = toNumber(value);
  return NUMBER_2.format(round2(n) === 0 ? 0 : n);
}
