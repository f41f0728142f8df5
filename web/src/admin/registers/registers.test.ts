import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { assetState, licenceState, licenceTypeLabel, nextYearName, rowClassOf, yearDates, yearStatusWords } from './registers';

const day = (iso: string) => new Date(`${iso}T10:00:00`);
const inDays = (n: number) => {
  const d = new Date(2027, 0, 10 + n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

describe('the next financial year', () => {
  it.each([
    ['after 2024 and 2025', [{ start_date: '2024-04-01' }, { start_date: '2025-04-01' }], '2026-02-01', '2026-27'],
    ['none listed, 15 Feb 2027', [], '2027-02-15', '2026-27'],
    ['none listed, 1 Apr 2027', [], '2027-04-01', '2027-28'],
    ['after 2098', [{ start_date: '2098-04-01' }], '2027-01-01', '2099-00'],
    ['unreadable starts are dropped', [{ start_date: '' }, { start_date: 'x' }, { start_date: null }], '2027-05-01', '2027-28'],
  ])('%s', (_what, years, today, name) => {
    expect(nextYearName(years, day(today))).toBe(name);
  });

  it.each([
    ['2026-27', { start_date: '2026-04-01', end_date: '2027-03-31' }],
    ['FY2030', { start_date: '2030-04-01', end_date: '2031-03-31' }],
    ['FY 30-31', null],
  ])('dates of %s', (name, dates) => {
    expect(yearDates(name)).toEqual(dates);
  });

  it('status words', () => {
    expect(yearStatusWords({ is_current: true, is_locked: true }).join(' ')).toBe('current locked');
    expect(yearStatusWords({})).toEqual([]);
  });
});

describe('urgency of licences and assets', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2027, 0, 10, 9, 0));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['due in 20, reminder 30', { expiry_date: inDays(20), reminder_days: 30 }, 'due', 'row-warning'],
    ['due in 20, reminder 15', { expiry_date: inDays(20), reminder_days: 15 }, 'ok', undefined],
    ['due in 20, no reminder', { expiry_date: inDays(20), reminder_days: null }, 'due', 'row-warning'],
    ['expired', { expiry_date: inDays(-1), reminder_days: 30 }, 'expired', 'row-error'],
    ['no expiry', { expiry_date: null }, 'none', undefined],
  ])('licence %s', (_what, row, state, cls) => {
    const s = licenceState(row);
    expect(s.state).toBe(state);
    expect(rowClassOf(s)).toBe(cls);
  });

  it.each([
    ['valid AMC, service 2 days past', { amc_expiry: inDays(200), next_service_date: inDays(-2) }, 'row-error'],
    ['AMC in 10, service in 3', { amc_expiry: inDays(10), next_service_date: inDays(3) }, 'row-warning'],
    ['AMC in 60, service in 10', { amc_expiry: inDays(60), next_service_date: inDays(10) }, undefined],
    ['AMC expired, service in 3', { amc_expiry: inDays(-5), next_service_date: inDays(3) }, 'row-error'],
    ['nothing', {}, undefined],
  ])('asset %s', (_what, row, cls) => {
    expect(rowClassOf(assetState(row))).toBe(cls);
  });

  it('the tie goes to the AMC', () => {
    expect(assetState({ amc_expiry: inDays(10), next_service_date: inDays(3) }).days).toBe(10);
  });

  it.each([
    ['gst', 'GST'],
    ['fssai', 'FSSAI'],
    ['drug_licence', 'Drug Licence'],
    ['shop_act', 'Shop Act'],
  ])('type %s', (type, label) => expect(licenceTypeLabel(type)).toBe(label));
});
