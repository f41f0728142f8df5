// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { MODULE_INFO } from '../../core/modules';
import { profileDefaultKeys, shortcutConflicts } from '../keyboard';
import {
  DEFAULT_COMPATIBILITY,
  PROFILES,
  PROFILE_KEY_MAPS,
  PROFILE_MENU_ACTIONS,
  compatRecord,
  componentProfile,
  keyboardProfileOf,
} from './profiles';
import { readMenuStyle, MENU_STYLE_KEY } from './CompatProvider';

const MODULES = new Set(MODULE_INFO.map((info) => info.key));

describe('compatibility profiles', () => {
  it.each([
    ['quillmere', 0, 0],
    ['samarth', 17, 12],
    ['eco_green', 41, 25],
    ['marg', 15, 9],
    ['medivision', 15, 7],
  ] as const)('%s: %i keys, %i menu actions, no conflicts', (profile, keys, actions) => {
    expect(Object.keys(PROFILE_KEY_MAPS[profile])).toHaveLength(keys);
    const list = PROFILE_MENU_ACTIONS[profile];
    expect(list).toHaveLength(actions);
    expect(shortcutConflicts(profileDefaultKeys(profile))).toEqual([]);
    for (const action of list) {
      expect(action.id.startsWith('open:'), action.id).toBe(true);
      expect(MODULES.has(action.module), action.module).toBe(true);
      expect(PROFILE_KEY_MAPS[profile], action.id).toHaveProperty([action.id]);
      expect(action.source).toMatch(/ - \S/);
    }
  });

  it('overlays the catalogue with the registered key map', () => {
    expect(profileDefaultKeys('samarth')).toMatchObject({ shortBook: 'F2', date: 'Alt+F2', editAlt: '', 'open:sales-entry': 'Ctrl+S', save: 'Ctrl+S' });
    expect(profileDefaultKeys('eco_green')).toMatchObject({ new: 'F7', edit: 'F8', delete: 'F9', save: 'F12' });
    expect(profileDefaultKeys('quillmere').date).toBe('F2');
    expect(PROFILES).toEqual(['quillmere', 'samarth', 'eco_green', 'marg', 'medivision']);
  });

  it('reads the record with its defaults', () => {
    expect(compatRecord(null)).toBe(DEFAULT_COMPATIBILITY);
    expect(compatRecord([])).toBe(DEFAULT_COMPATIBILITY);
    expect(Object.keys(DEFAULT_COMPATIBILITY.effective ?? {})).toHaveLength(11);
    const record = compatRecord({ base_software: 'samarth', effective: { navigation: 'samarth', keyboard: 'nonsense' } });
    expect([componentProfile(record, 'navigation'), componentProfile(record, 'keyboard'), componentProfile(record, 'theme')]).toEqual([
      'samarth',
      'quillmere',
      'quillmere',
    ]);
    expect(keyboardProfileOf({ effective: { keyboard: 'marg' } })).toBe('marg');
    expect(keyboardProfileOf(undefined)).toBe('quillmere');
  });

  it.each([
    ['easy', 'easy'],
    ['full', 'full'],
    ['weird', 'full'],
    [null, 'full'],
  ])('stored menu style %s counts as %s', (stored, style) => {
    if (stored === null) localStorage.removeItem(MENU_STYLE_KEY);
    else localStorage.setItem(MENU_STYLE_KEY, stored);
    expect(readMenuStyle()).toBe(style);
  });
});
