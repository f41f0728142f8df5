import { describe, expect, it } from 'vitest';
import { formatBytes, generatePassword, GST_STATES, GSTIN_PATTERN, passwordProblem } from './helpers';

describe('generatePassword', () => {
  it('gives 12 characters with two letters, two digits and "@", never a look-alike', () => {
    for (let i = 0; i < 1000; i++) {
      const p = generatePassword();
      expect(p).toHaveLength(12);
      expect((p.match(/[A-Za-z]/g) ?? []).length).toBeGreaterThanOrEqual(2);
      expect((p.match(/\d/g) ?? []).length).toBeGreaterThanOrEqual(2);
      expect(p).toContain('@');
      expect(p).not.toMatch(/[01ilIoO]/);
    }
    expect(generatePassword(3)).toHaveLength(5);
  });

  it('names what is wrong with a password', () => {
    expect(passwordProblem('abcdefgh')).toBe('Use letters and numbers.');
    expect(passwordProblem('ab1', 10)).toBe('At least 10 characters.');
    expect(passwordProblem('  abc12345 ')).toBeUndefined();
  });
});

describe('GSTIN and states', () => {
  it.each([
    ['27ABCDE1234F1Z5', true],
    ['27abcde1234f1z5', false],
    ['27ABCDE1234F0Z5', false],
    ['27ABCDE1234F1Y5', false],
    ['27ABCDE1234F1Z', false],
    ['27ABCDE1234F1Z55', false],
  ])('%s valid: %s', (gstin, valid) => {
    expect(GSTIN_PATTERN.test(gstin)).toBe(valid);
  });

  it('has 37 states without 25 and 28', () => {
    expect(Object.keys(GST_STATES)).toHaveLength(37);
    expect(GST_STATES['27']).toBe('Maharashtra');
    expect(GST_STATES['25']).toBeUndefined();
    expect(GST_STATES['28']).toBeUndefined();
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '-'],
    [undefined, '-'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [1073741824, '1.0 GB'],
  ])('%s -> %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});
