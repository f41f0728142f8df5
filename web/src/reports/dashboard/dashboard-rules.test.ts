import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatCompact } from '../../kit';
import {
  axisDate,
  bigMoney,
  billsText,
  countText,
  donutSlices,
  expiryMark,
  tileMoney,
  tooltipDate,
  trendPoints,
} from './dashboard-rules';

describe('figures', () => {
  it.each([
    ['big: below a crore in full', bigMoney(9_999_999.99), '₹ 99,99,999.99'],
    ['big: a crore compact', bigMoney(10_000_000), '₹ ' + formatCompact(10_000_000)],
    ['big: negative below the threshold', bigMoney(-5_000), '-₹ 5,000.00'],
    ['big: negative at the threshold', bigMoney(-10_000_000), '₹ ' + formatCompact(-10_000_000)],
    ['tile: below a lakh in full', tileMoney(99_999), '₹ 99,999.00'],
    ['tile: a lakh compact', tileMoney(100_000), '₹ ' + formatCompact(100_000)],
    ['tile: negative lakh', tileMoney(-250_000), '₹ ' + formatCompact(-250_000)],
    ['tile: numeric text', tileMoney('1234.5'), '₹ 1,234.50'],
    ['tile: unreadable is 0', tileMoney('abc'), '₹ 0.00'],
    ['count: grouping without ₹', countText(123_456), '1,23,456'],
    ['count: salary due has no ₹', countText('3'), '3'],
    ['bills: no grouping', billsText(1234), '1234 bills'],
  ])('%s', (_what, got, want) => {
    expect(got).toBe(want);
  });

  it('writes one crore compact as "1Cr"', () => {
    expect(bigMoney(10_000_000)).toBe('₹ 1Cr');
    expect(tileMoney(100_000)).toBe('₹ 1L');
  });
});

describe('trend', () => {
  it('reads numbers and numeric text, unreadable as 0', () => {
    expect(trendPoints([{ date: '2024-03-05', sales: '12.5', purchase: null }])).toEqual([
      { date: '2024-03-05', sales: 12.5, purchase: 0 },
    ]);
    expect(trendPoints(undefined)).toEqual([]);
  });

  it.each([
    ['2024-03-05', '05/03', '05/03/2024'],
    ['March', 'March', 'March'],
  ])('%s → axis %s, tooltip %s', (day, axis, tip) => {
    expect(axisDate(day)).toBe(axis);
    expect(tooltipDate(day)).toBe(tip);
  });
});

describe('payment donut', () => {
  it('orders known modes, drops zero, draws others in the other colour', () => {
    const donut = donutSlices([
      { mode: 'upi', total: 500 },
      { mode: 'cash', total: 1000 },
      { mode: 'voucher', total: 200 },
      { mode: 'card', total: 0 },
    ]);
    expect(donut.slices.map((s) => [s.mode, s.color, s.share])).toEqual([
      ['cash', 'var(--viz-1)', '59%'],
      ['upi', 'var(--viz-3)', '29%'],
      ['voucher', 'var(--viz-other)', '12%'],
    ]);
    expect(donut.slices[0].tooltipShare).toBe('58.8%');
    expect(donut.sum).toBe(1700);
    expect(donut.gap).toBe(1.5);
  });

  it('one mode: a full ring without gaps', () => {
    const donut = donutSlices([{ mode: 'credit_note', total: '80' }]);
    expect(donut.gap).toBe(0);
    expect(donut.slices[0]).toMatchObject({ label: 'Credit Note', share: '100%', color: 'var(--viz-8)' });
  });

  it('nothing paid: no slices', () => {
    expect(donutSlices([{ mode: 'cash', total: -5 }]).slices).toEqual([]);
    expect(donutSlices(null).slices).toEqual([]);
  });
});

describe('expiry marks', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 11, 17, 10, 0));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['yesterday', '2026-12-16', 'expired', ' · expired'],
    ['today', '2026-12-17', 'warning', ' · 0d'],
    ['in 30 days', '2027-01-16', 'warning', ' · 30d'],
    ['in 31 days', '2027-01-17', null, ' · 31d'],
    ['no date', '', null, ''],
  ])('%s', (_what, date, tone, note) => {
    expect(expiryMark(date)).toEqual({ tone, note });
  });
});
