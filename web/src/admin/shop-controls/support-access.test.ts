import { describe, expect, it } from 'vitest';
import { accessStatus, purgeableKinds, purgedTotal, temporaryLoginRequest } from './support-access';

describe('temporary support login answers', () => {
  it.each([
    ['4', 'Ticket 42', { hours: 4, reason: 'Ticket 42' }],
    [' 72 ', 'stock mismatch', { hours: 72, reason: 'stock mismatch' }],
    ['1', '  fives ', { hours: 1, reason: '  fives ' }],
    ['0', 'Ticket 42', null],
    ['73', 'Ticket 42', null],
    ['100', 'Ticket 42', null],
    ['2.5', 'Ticket 42', null],
    ['-3', 'Ticket 42', null],
    ['', 'Ticket 42', null],
    ['four', 'Ticket 42', null],
    ['4', 'abcd', null],
    ['4', '  abcd   ', null],
    [null, 'Ticket 42', null],
    ['4', null, null],
  ])('hours %j and reason %j → %j', (hours, reason, expected) => {
    expect(temporaryLoginRequest(hours, reason)).toEqual(expected);
  });
});

describe('purge and history', () => {
  it('offers only purgeable kinds with records and adds up what was deleted', () => {
    const records = {
      message_logs: { label: 'Message logs', count: 3, purgeable: true },
      audit: { label: 'Audit', count: 0, purgeable: true },
      sales: { label: 'Bills', count: 9, purgeable: false },
    };
    const info = { records, cutoffs: { business_before: null, logs_before: '2025-01-15' }, last_backup: null, confirm_text: 'X' };
    expect(purgeableKinds(info).map((k) => k.label)).toEqual(['Message logs']);
    expect(purgedTotal({ message_logs: 3, audit: 2, odd: 'x' })).toBe(5);
    expect(purgedTotal(undefined)).toBe(0);
  });

  it('calls a sign-in ended once ended or past its time', () => {
    const now = Date.parse('2027-01-15T12:00:00Z');
    expect(accessStatus({ ended_at: null, expires_at: '2027-01-15T13:00:00Z' }, now)).toBe('Active');
    expect(accessStatus({ ended_at: '2027-01-15T11:00:00Z', expires_at: '2027-01-15T13:00:00Z' }, now)).toBe('Ended');
    expect(accessStatus({ ended_at: null, expires_at: '2027-01-15T11:59:00Z' }, now)).toBe('Ended');
    expect(accessStatus({ ended_at: null, expires_at: null }, now)).toBe('Active');
  });
});
