import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  parseAmountText,
  addDays,
  backupSizeText,
  formatBackupSize,
  basename,
  daysFromToday,
  expiryRowClass,
  expiryState,
  expiryText,
  firstOfMonth,
  formatCompact,
  formatDate,
  formatDrCr,
  formatDateTime,
  formatMoney,
  formatMonth,
  formatNumber,
  formatQty,
  humanize,
  labelOptions,
  parseExpiry,
  round2,
  toNumber,
  today,
  uuid,
} from './format';

describe('numbers and money', () => {
  it.each<[string, () => unknown, unknown]>([
    ['round2(1.005)', () => round2(1.005), 1.01],
    ['round2(2.675)', () => round2(2.675), 2.68],
    ['round2(-1.005)', () => round2(-1.005), -1],
    ['round2(0.125)', () => round2(0.125), 0.13],
    ['round2(87.5 / 1.12)', () => round2(87.5 / 1.12), 78.12],
    ['round2(10.075) stays literal', () => round2(10.075), 10.07],
    ['formatMoney(-1234.5)', () => formatMoney(-1234.5), '-₹ 1,234.50'],
    ['formatMoney(null)', () => formatMoney(null), '₹ 0.00'],
    ['formatMoney("abc")', () => formatMoney('abc'), '₹ 0.00'],
    ['formatNumber(1234567.891)', () => formatNumber(1234567.891), '12,34,567.89'],
    ['formatNumber(1.005)', () => formatNumber(1.005), '1.01'],
    ['formatNumber(-0.001)', () => formatNumber(-0.001), '0.00'],
    ['formatNumber(" 12.5 ")', () => formatNumber(' 12.5 '), '12.50'],
    ['formatQty(1234.5)', () => formatQty(1234.5), '1,234.5'],
    ['formatQty(0.0005)', () => formatQty(0.0005), '0.001'],
    ['formatQty(12)', () => formatQty(12), '12'],
    ['toNumber("1,234")', () => toNumber('1,234'), 0],
    ['toNumber(" -12.50 ")', () => toNumber(' -12.50 '), -12.5],
    ['toNumber("0x10")', () => toNumber('0x10'), 0],
    ['toNumber("Infinity")', () => toNumber('Infinity'), 0],
    ['toNumber(NaN)', () => toNumber(NaN), 0],
    ['toNumber("")', () => toNumber(''), 0],
    ['toNumber(true)', () => toNumber(true), 0],
  ])('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it.each([
    [999, '999'],
    [999.456, '999.46'],
    [1234, '1.23T'],
    [99_999, '1L'],
    [123_456, '1.23L'],
    [12_345_678, '1.23Cr'],
    [1_234_567_890, '123.46Cr'],
    [-123_456, '-1.23L'],
    [0, '0'],
  ])('formatCompact(%d) is %s', (value, expected) => {
    expect(formatCompact(value)).toBe(expected);
  });
});

describe('dates', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 11, 14, 10, 30));
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, () => unknown, unknown]>([
    ['formatDate of a UTC timestamp', () => formatDate('2026-12-14T10:00:00Z'), '14/12/2026'],
    ['formatDate of other text', () => formatDate('14/12/2026'), '14/12/2026'],
    ['formatDate of nothing', () => formatDate(null), ''],
    ['formatMonth', () => formatMonth('2027-07-31'), '07/2027'],
    ['formatMonth of other text', () => formatMonth('soon'), 'soon'],
    ['addDays back over February', () => addDays('2026-03-01', -1), '2026-02-28'],
    ['addDays over a year end', () => addDays('2026-12-31', 1), '2027-01-01'],
    ['firstOfMonth', () => firstOfMonth('2026-12-14'), '2026-12-01'],
    ['today', () => today(), '2026-12-14'],
    ['firstOfMonth of today', () => firstOfMonth(), '2026-12-01'],
    ['daysFromToday tomorrow', () => daysFromToday('2026-12-15T23:00:00'), 1],
    ['daysFromToday past', () => daysFromToday('2026-12-04'), -10],
    ['daysFromToday empty', () => daysFromToday(''), null],
    ['formatDateTime morning', () => formatDateTime(new Date(2026, 11, 14, 7, 5).toISOString()), '14/12/2026, 07:05 am'],
    ['formatDateTime noon', () => formatDateTime(new Date(2026, 11, 14, 12, 0).toISOString()), '14/12/2026, 12:00 pm'],
    ['formatDateTime midnight', () => formatDateTime(new Date(2026, 0, 2, 0, 9).toISOString()), '02/01/2026, 12:09 am'],
    ['formatDateTime unreadable', () => formatDateTime('not a time'), 'not a time'],
    ['formatDateTime empty', () => formatDateTime(''), ''],
  ])('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it.each([
    ['1226', '2026-12-31'],
    ['126', '2026-01-31'],
    ['12026', '2026-01-31'],
    ['012027', '2027-01-31'],
    ['2/28', '2028-02-29'],
    ['02/2026', '2026-02-28'],
    ['  7-27 ', '2027-07-31'],
    ['4.30', '2030-04-30'],
    ['1/0099', '2099-01-31'],
    ['2026-02-30', '2026-02-30'],
    ['13/26', null],
    ['0/26', null],
    ['1/2/26', null],
    ['12/026', null],
    ['abc', null],
    ['', null],
  ])('parseExpiry(%j) is %j', (text, expected) => {
    expect(parseExpiry(text)).toBe(expected);
  });

  it.each([
    ['', { state: 'none', days: null }, '', undefined],
    ['2026-12-13', { state: 'expired', days: -1 }, 'expired', 'row-error'],
    ['2026-12-14', { state: 'due', days: 0 }, 'due in 0d', 'row-warning'],
    ['2027-01-13', { state: 'due', days: 30 }, 'due in 30d', 'row-warning'],
    ['2027-01-14', { state: 'ok', days: 31 }, 'valid', undefined],
  ])('expiry of %j', (date, state, csv, rowClass) => {
    expect(expiryState(date)).toEqual(state);
    expect(expiryText(date)).toBe(csv);
    expect(expiryRowClass(expiryState(date).state)).toBe(rowClass);
  });
});

describe('small helpers', () => {
  it('humanizes keys and paths', () => {
    expect(humanize('cash_scroll')).toBe('Cash Scroll');
    expect(humanize('gst2_rate')).toBe('Gst2 Rate');
    expect(humanize('half_day')).toBe('Half Day');
    expect(humanize('aBc_dEF')).toBe('ABc DEF');
    expect(labelOptions(['draft', 'half_day'])).toEqual([
      { value: 'draft', label: 'Draft' },
      { value: 'half_day', label: 'Half Day' },
    ]);
    expect(basename('C:\\Bills\\2026\\a.pdf')).toBe('a.pdf');
    expect(basename('plain.txt')).toBe('plain.txt');
    expect(basename('')).toBe('');
  });

  it.each([
    [0, '1 KB'],
    [300, '1 KB'],
    [1536, '2 KB'],
    [1_048_576, '1024 KB'],
    [1_048_577, '1.0 MB'],
    [5_400_000, '5.1 MB'],
    ['junk', '1 KB'],
  ])('reads a backup of %s bytes as %s', (bytes, text) => {
    expect(backupSizeText(bytes)).toBe(text);
    expect(formatBackupSize(bytes)).toBe(text);
  });

  it('makes version 4 UUIDs', () => {
    expect(uuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(uuid()).not.toBe(uuid());
  });
});

describe('ledger balances', () => {
  it.each([
    [-2500, '2,500.00 Cr'],
    [0, '0.00'],
    [-0.001, '0.00'],
    [0.004, '0.00'],
    [1234567.5, '12,34,567.50 Dr'],
    ['150.5', '150.50 Dr'],
    ['abc', '0.00'],
    [null, '0.00'],
  ])('%j reads %s', (value, text) => {
    expect(formatDrCr(value)).toBe(text);
  });
});

describe('typed amounts', () => {
  it.each([
    ['1,200', 1200],
    ['1,20,000.50', 120000.5],
    [' 500 ', 500],
    ['120,000', 120000],
    ['12,34,567.5', 1234567.5],
    ['0.75', 0.75],
    ['12,00', null],
    ['abc', null],
    ['0', null],
    ['-5', null],
    ['', null],
    ['1,2,00', null],
    ['1.234', null],
    ['1e3', null],
  ])('%j reads as %j', (text, expected) => {
    expect(parseAmountText(text)).toBe(expected);
  });
});
