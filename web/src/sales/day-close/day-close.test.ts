import { describe, expect, it } from 'vitest';
import { DENOMINATIONS } from '../../core/records';
import {
  anythingCounted,
  closeBody,
  closeSmallPrint,
  countedByNotes,
  countedNotes,
  differenceOf,
  entriesOf,
  parseCount,
  reportWord,
  tallyState,
  viewDenominations,
  type CountState,
} from './day-close';

describe('tally of the counted cash', () => {
  it.each<[number, number, string]>([
    [10000, 10000.004, 'ok'],
    [10000, 9999.99, 'short'],
    [10000, 10000.5, 'excess'],
    [10000, 10000, 'ok'],
  ])('expected %d, counted %d → %s', (expected, counted, tally) => {
    expect(tallyState(differenceOf(counted, expected))).toBe(tally);
  });

  it('a stored 0.004 tallies on screen while the report calls it excess', () => {
    expect(tallyState(0.004)).toBe('ok');
    expect(reportWord(0.004)).toBe('excess');
    expect(reportWord(-0.004)).toBe('short');
    expect(reportWord(0)).toBe('tallied');
  });

  it('the confirmation names a shortage and an excess, and nothing within a paisa', () => {
    expect(closeSmallPrint('2027-01-16', -0.01)).toContain('posted to accounts as cash shortage (expense).');
    expect(closeSmallPrint('2027-01-16', 0.5)).toContain('cash excess (other income).');
    expect(closeSmallPrint('2027-01-16', 0)).toBe(
      'After closing, no bill or voucher can be dated on or before 16/01/2027 until an admin reopens it.',
    );
  });
});

describe('counting', () => {
  it.each<[string, string]>([
    ['3.7', '3'],
    ['-2', '0'],
    ['', ''],
    ['12', '12'],
    ['abc', '0'],
  ])('typed %j keeps %j', (typed, kept) => {
    expect(parseCount(typed)).toBe(kept);
  });

  const base: CountState = { mode: 'notes', values: DENOMINATIONS, counts: {}, total: '' };

  it('counts of 0 are left out of the request', () => {
    const s = { ...base, counts: { '500': '3', '100': '0', '10': '' } };
    expect(countedByNotes(s.values, s.counts)).toBe(1500);
    expect(closeBody('2027-01-16', ' till ', s)).toEqual({ date: '2027-01-16', notes: 'till', denominations: { '500': 3 } });
  });

  it('nothing counted sends counted cash 0 without denominations', () => {
    expect(anythingCounted(base)).toBe(false);
    expect(closeBody('2027-01-16', '', { ...base, counts: { '500': '0' } })).toEqual({
      date: '2027-01-16',
      notes: null,
      counted_cash: 0,
    });
  });

  it('"Enter total" sends only the counted cash, whatever notes were typed', () => {
    const s: CountState = { ...base, mode: 'direct', counts: { '500': '4' }, total: '5000' };
    expect(anythingCounted(s)).toBe(true);
    expect(closeBody('2027-01-16', '', s)).toEqual({ date: '2027-01-16', notes: null, counted_cash: 5000 });
  });

  it.each<[string, unknown, number[]]>([
    ['absent', {}, [...DENOMINATIONS]],
    ['null', { denominations: null }, [...DENOMINATIONS]],
    ['empty', { denominations: [] }, []],
    ['own', { denominations: [500, 100] }, [500, 100]],
  ])('denominations %s offer %j', (_case, view, values) => {
    expect(viewDenominations(view as never)).toEqual(values);
  });
});

describe('answers as they arrive', () => {
  it('an empty list stands for no entries', () => {
    expect(entriesOf([])).toEqual([]);
    expect(entriesOf({ cash: { count: 2, amount: 10 } })).toEqual([['cash', { count: 2, amount: 10 }]]);
  });

  it('counted notes above 0, largest first', () => {
    expect(countedNotes({ '10': 3, '500': 2, '100': 0 })).toEqual([
      { value: 500, count: 2, amount: 1000 },
      { value: 10, count: 3, amount: 30 },
    ]);
    expect(countedNotes([])).toEqual([]);
  });
});
