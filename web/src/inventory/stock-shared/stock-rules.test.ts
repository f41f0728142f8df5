import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  daysLeftCell,
  expiryBucketTone,
  expiryCellState,
  expiryFootCount,
  expiryReportRowClass,
  movementTone,
  movementTypeLabel,
  stockExpiryRowClass,
  stockFilterParam,
  stockTone,
} from './stock-rules';

// Today is 2027-01-15 (local time).
beforeAll(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2027, 0, 15, 10, 30));
});
afterAll(() => vi.useRealTimers());

describe('stock display rules', () => {
  it.each([
    ['expiry today is yellow with 0 days left', () => expiryCellState('2027-01-15'), { text: '01/2027', tone: 'soon', title: '0 day(s) left' }],
    ['today still warns the row', () => stockExpiryRowClass('2027-01-15'), 'row-warning'],
    ['yesterday is red, a day ago', () => expiryCellState('2027-01-14'), { text: '01/2027', tone: 'expired', title: 'Expired 1 day(s) ago' }],
    ['yesterday colours the row red', () => stockExpiryRowClass('2027-01-14'), 'row-expired'],
    ['89 days is still yellow', () => expiryCellState('2027-04-14').tone, 'soon'],
    ['90 days has no colour in the cell', () => expiryCellState('2027-04-15'), { text: '04/2027', tone: 'ok', title: '90 day(s) left' }],
    ['90 days has no row colour in the stock lists', () => stockExpiryRowClass('2027-04-15'), undefined],
    ['90 days is yellow under "Days left"', () => daysLeftCell(90), { text: '90', tone: 'soon' }],
    ['91 days is plain under "Days left"', () => daysLeftCell(91).tone, 'none'],
    ['a day past reads "1 ago"', () => daysLeftCell(-1), { text: '1 ago', tone: 'expired' }],
    ['expiry rows: 90 days warn', () => expiryReportRowClass(90), 'row-warning'],
    ['expiry rows: 30 days are red', () => expiryReportRowClass(30), 'row-error'],
    ['expiry rows: 31 days warn', () => expiryReportRowClass(31), 'row-warning'],
    ['expiry rows: past', () => expiryReportRowClass(-1), 'row-expired'],
    ['expiry rows: 91 days plain', () => expiryReportRowClass(91), undefined],
    ['no date: a muted dash, no row colour', () => [expiryCellState(null).text, stockExpiryRowClass(null)], ['-', undefined]],
    ['tone of expired', () => expiryBucketTone('expired'), 'red'],
    ['tone of days_30', () => expiryBucketTone('days_30'), 'orange'],
    ['tone of days_60', () => expiryBucketTone('days_60'), 'yellow'],
    ['tone of days_90', () => expiryBucketTone('days_90'), 'yellow'],
    ['tone of days_120', () => expiryBucketTone('days_120'), 'blue'],
    ['tone of days_180_plus', () => expiryBucketTone('days_180_plus'), 'green'],
    ['min 10, reorder 0: stock 10 is low', () => stockTone({ stock: 10, min_stock: 10, reorder_level: 0 }), 'low'],
    ['min 10, reorder 0: stock 11 is plain', () => stockTone({ stock: 11, min_stock: 10, reorder_level: 0 }), 'none'],
    ['min 10, reorder 0: stock 0 is out', () => stockTone({ stock: 0, min_stock: 10, reorder_level: 0 }), 'out'],
    ['no thresholds: stock 1 is plain', () => stockTone({ stock: '1', min_stock: null, reorder_level: null }), 'none'],
    ['reorder above minimum counts', () => stockTone({ stock: '15.5', min_stock: 10, reorder_level: 20 }), 'low'],
    ['movement types read with blanks', () => movementTypeLabel('sale_return'), 'sale return'],
    ['known movement tone', () => [movementTone('damage'), movementTone('opening'), movementTone('sale')], ['red', 'green', 'gray']],
    ['write-offs take the fallback tone', () => [movementTone('breakage'), movementTone('toString')], ['yellow', 'yellow']],
    ['filter parameter', () => [stockFilterParam('low'), stockFilterParam('slow'), stockFilterParam(undefined)], ['low', null, null]],
    ['foot count below the limit', () => expiryFootCount(1999), '1999 batch(es)'],
    ['foot count at the limit', () => expiryFootCount(2000), '2000 batch(es) (first 2000 shown)'],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });
});
