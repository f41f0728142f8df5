import { describe, expect, it } from 'vitest';
import { canStartDeletion, deletionActions, deletionBody, deletionCompanyName } from './deletion';

describe('starting a deletion', () => {
  it.each([
    ['Acme Pharma', ' acme PHARMA ', 'Closing down', true],
    ['Acme Pharma', 'ACME PHARMA', 'x', true],
    ['Acme Pharma', 'Acme Pharm', 'Closing down', false],
    ['Acme Pharma', 'AcmePharma', 'Closing down', false],
    ['Acme Pharma', ' acme pharma ', '   ', false],
    ['Acme Pharma', '', 'Closing down', false],
  ])('%j typed as %j with reason %j: %s', (name, typed, reason, enabled) => {
    expect(canStartDeletion(name, typed, reason)).toBe(enabled);
  });

  it.each([
    ['30', 30],
    [' 45 ', 45],
    ['', null],
    ['  ', null],
  ])('retention %j is sent as %j', (typed, sent) => {
    expect(deletionBody('  Shop sold ', typed)).toEqual({ reason: 'Shop sold', retention_days: sent });
  });
});

describe('a request offers', () => {
  it.each([
    ['requested', true, true],
    ['verified', false, true],
    ['archived', false, true],
    ['scheduled', false, true],
    ['deleted', false, false],
    ['cancelled', false, false],
    ['something new', false, false],
  ])('%s: verify %s, cancel %s', (status, verify, cancel) => {
    expect(deletionActions(status)).toEqual({ verify, cancel });
  });

  it('names the company, or its number when the name is gone', () => {
    expect(deletionCompanyName({ company_name: 'Acme', company_id: 4 })).toBe('Acme');
    expect(deletionCompanyName({ company_name: '', company_id: 4 })).toBe('company #4');
  });
});
