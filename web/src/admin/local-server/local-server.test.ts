import { describe, expect, it } from 'vitest';
import { bridgeConnected, codeSendable, gigabytes, runtimeState, shopCode } from './local-server';

describe('local server', () => {
  const now = Date.parse('2027-01-10T10:00:00Z');
  const ago = (s: number) => new Date(now - s * 1000).toISOString();

  it.each([
    [119, true],
    [120, false],
    [0, true],
  ])('a poll %d s ago → connected %s', (s, connected) => expect(bridgeConnected(ago(s), now)).toBe(connected));

  it('no poll or an unreadable one waits for internet', () => {
    expect(bridgeConnected(null, now)).toBe(false);
    expect(bridgeConnected('soon', now)).toBe(false);
  });

  it('2 of 3 extensions → Problem with the missing one named', () => {
    expect(runtimeState({ sqlite3: true, json: true, mbstring: false })).toEqual({ ok: false, line: 'Missing: mbstring' });
    expect(runtimeState({ sqlite3: true })).toEqual({ ok: true, line: 'All required extensions loaded' });
  });

  it('disk space and the shop code', () => {
    expect(gigabytes(0)).toBe('-');
    expect(gigabytes(undefined)).toBe('-');
    expect(gigabytes(5 * 1024 ** 3 + 0.26 * 1024 ** 3)).toBe('5.3 GB');
    expect(shopCode('MyShop')).toBe('myshop');
    expect(codeSendable('ab')).toBe(false);
    expect(codeSendable('abc')).toBe(true);
  });
});
