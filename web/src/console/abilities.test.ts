import { describe, expect, it } from 'vitest';
import fixture from '../../../fixtures/console-abilities.json';
import { abilitiesKey, canOpenFor, hasAbility, MODULE_ABILITY } from './abilities';

interface AbilityCase {
  name: string;
  abilities?: string[] | null;
  grants: string[];
  refuses: string[];
}

describe('hasAbility (shared cases)', () => {
  for (const c of fixture.cases as AbilityCase[]) {
    it(c.name, () => {
      const list = 'abilities' in c ? c.abilities : undefined;
      for (const a of c.grants) expect(hasAbility(list, a), a).toBe(true);
      for (const a of c.refuses) expect(hasAbility(list, a), a).toBe(false);
    });
  }
});

describe('canOpenFor', () => {
  it('tests the module key by its ability, dashboard.view for unknown keys', () => {
    const open = canOpenFor(['companies.*', 'dashboard.view']);
    expect(open({ key: 'sa-companies' })).toBe(true);
    expect(open({ key: 'sa-company' })).toBe(true);
    expect(open({ key: 'sa-env' })).toBe(false);
    expect(open({ key: 'sa-unknown' })).toBe(true);
    expect(canOpenFor(['companies.view'])({ key: 'sa-unknown' })).toBe(false);
    expect(Object.keys(MODULE_ABILITY)).toHaveLength(18);
  });

  it('keys abilities by content, telling absent from empty', () => {
    expect(abilitiesKey(['a', 'b'])).toBe(abilitiesKey(['a', 'b']));
    expect(abilitiesKey(undefined)).toBe(abilitiesKey(null));
    expect(abilitiesKey([])).not.toBe(abilitiesKey(undefined));
  });
});
