import { describe, expect, it } from 'vitest';
import { codeDigits, idleMinutes, rowSignOut, runningOut } from './security';

describe('security rules', () => {
  it('sends a code without its blanks', () => {
    expect(codeDigits('123 456')).toBe('123456');
  });

  it('warns at 2 codes left, not at 3', () => {
    expect(runningOut(2)).toBe(true);
    expect(runningOut(3)).toBe(false);
  });

  it.each([
    ['7.6', 8],
    ['', 0],
    ['-5', 0],
    ['abc', 0],
    ['1500', 1500],
  ])('idle %j is sent as %d', (text, n) => {
    expect(idleMinutes(text)).toBe(n);
  });

  it('signs the current device out normally and deletes any other', () => {
    expect(rowSignOut({ current: true })).toBe('logout');
    expect(rowSignOut({ current: false })).toBe('delete');
  });
});
