// The rules of the UI & Compatibility screen: editor values and texts, what the company keys'
// save sends, menu entries and order placeholders, the catalogue summary and the import text.
import { describe, expect, it } from 'vitest';
import type { MenuNode } from '../../core/shell';
import { SHORTCUT_ACTIONS } from '../../kit';
import { PROFILE_MENU_ACTIONS } from '../../kit/compat';
import { allNodes, menuTreeFor } from '../../kit/menus';
import actionsFixture from '../../../../fixtures/shortcut-actions.json';
import {
  catalogSummary,
  catalogSummaryText,
  changeEntry,
  companyActions,
  companyDefaults,
  conflictGroups,
  conflictQuestion,
  editorText,
  importMessage,
  keysInForce,
  menuRows,
  profileFor,
  rowConflict,
  shortcutsBody,
  withDefaults,
  workingFromOverrides,
} from './compat-rules';

describe('experience values', () => {
  it.each([
    ['quillmere', 'native'],
    ['samarth', 'full'],
    ['eco_green', 'full'],
    ['marg', 'full'],
    ['medivision', 'full'],
  ])('choosing %s sends coverage %s and no components', (key, coverage) => {
    expect(profileFor(key)).toEqual({ base_software: key, coverage, components: {} });
  });

  it('reads a missing record or missing components as the native profile', () => {
    expect(withDefaults(null)).toEqual(profileFor('quillmere'));
    expect(withDefaults({ base_software: 'marg' } as never)).toEqual(profileFor('marg'));
  });

  it('words the editor text', () => {
    expect(editorText('samarth')).toBe(
      'The top menu bar shows the SM menu with its shortcut keys, followed by a "Quillmere" menu with all our screens. Screens, colours, the sidebar and your data stay the same.',
    );
    expect(editorText('quillmere')).toBe('The Quillmere menu. Screens, colours, the sidebar and your data stay the same.');
  });
});

describe('company keys', () => {
  const actions = companyActions('samarth');
  const defaults = companyDefaults('samarth');
  const labels = Object.fromEntries(actions.map((a) => [a.id, a.label]));

  it('lists the 36 actions and the menu actions the server accepts', () => {
    expect(SHORTCUT_ACTIONS.map((a) => a.id)).toEqual(actionsFixture.actions);
    for (const [profile, ids] of Object.entries(actionsFixture.menu_actions))
      expect(PROFILE_MENU_ACTIONS[profile as 'samarth'].map((a) => a.id)).toEqual(ids);
    expect(actions).toHaveLength(36 + 12);
    expect(actions.find((a) => a.id === 'open:items')).toMatchObject({ label: 'Open Item Master', scope: 'menu' });
  });

  it('unassigning a key whose default is F2 sends "" and effective null; a key set back to its default is not sent', () => {
    const working = { ...workingFromOverrides({ shortBook: null, save: 'Ctrl+Shift+S' }), save: defaults.save };
    expect(defaults.shortBook).toBe('F2');
    const body = shortcutsBody(actions, working, defaults, false);
    expect(body.overrides).toEqual({ shortBook: '' });
    expect(body.effective.shortBook).toEqual({ keys: null, context: 'billing' });
    expect(body.effective['open:items']).toEqual({ keys: 'Ctrl+E', context: 'menu' });
    expect(Object.keys(body.effective)).toHaveLength(actions.length);
    expect(body.allow_conflicts).toBe(false);
  });

  it('marks clashing actions with the others\u2019 labels and words the question', () => {
    const inForce = keysInForce(actions, { print: 'Ctrl+Shift+S', save: 'Ctrl+Shift+S', ledger: 'F12' }, defaults);
    const groups = conflictGroups(inForce);
    expect(rowConflict('print', groups, labels)).toBe('Shortcut already assigned to Save');
    expect(rowConflict('save', groups, labels)).toBe('Shortcut already assigned to Print');
    // Ledger (navigation) and Hold bill (billing) do not clash.
    expect(rowConflict('ledger', groups, labels)).toBeNull();
    expect(conflictQuestion(groups.filter((g) => g.key === 'Ctrl+Shift+S'), labels)).toBe(
      'These keys are assigned twice: Ctrl+Shift+S (Print, Save). Save anyway?',
    );
    expect(conflictQuestion([{ key: 'F1', ids: ['help', 'print'] }, { key: 'Minus', ids: ['save', 'new'] }], labels)).toBe(
      'These keys are assigned twice: F1 (Help / shortcut list, Print); \u2212 (Save, New). Save anyway?',
    );
  });
});

describe('menu entries', () => {
  const tree: MenuNode[] = [
    { key: 'a', label: 'A', children: [{ key: 'a1', label: 'A1' }, { key: 'a2', label: 'A2' }, { key: 'a3', label: 'A3' }] },
    { key: 'b', label: 'B' },
  ];

  it('creates an entry on the first change; cleared fields become null', () => {
    let entries = changeEntry({}, 'a2', { field: 'sort', value: '25' });
    expect(entries.a2).toEqual({ menu_key: 'a2', hidden: false, label: null, sort: 25 });
    entries = changeEntry(entries, 'a2', { field: 'sort', value: '' });
    entries = changeEntry(entries, 'a2', { field: 'label', value: '' });
    expect(entries.a2).toEqual({ menu_key: 'a2', hidden: false, label: null, sort: null });
    expect(Object.keys(changeEntry(entries, 'b', { field: 'hidden', value: true }))).toEqual(['a2', 'b']);
  });

  it('shows the order the menu will use: among the shown siblings, none on a hidden row', () => {
    const rows = menuRows(tree, { a1: { menu_key: 'a1', hidden: true, label: null, sort: null } });
    expect(rows.map((r) => [r.node.key, r.depth, r.placeholder])).toEqual([
      ['a', 0, '0'],
      ['a1', 1, ''],
      ['a2', 1, '0'],
      ['a3', 1, '10'],
      ['b', 0, '10'],
    ]);
  });
});

describe('catalogue and import', () => {
  it('sums the samarth tree by status, a leaf without one counting as mapped', () => {
    const tree = menuTreeFor('samarth');
    const leaves = allNodes(tree).filter((n) => !n.children && n.label !== '-');
    const s = catalogSummary(tree);
    expect(s.n).toBe(leaves.length);
    expect(s.missing).toBe(leaves.filter((n) => n.status === 'missing').length);
    expect(s.partial).toBe(leaves.filter((n) => n.status === 'partial').length);
    expect(s.mapped).toBe(leaves.filter((n) => !n.status || n.status === 'mapped').length);
    expect(s.mapped + s.partial + s.missing + s.native).toBe(s.n);
    expect(catalogSummaryText({ n: 5, mapped: 2, partial: 1, missing: 1, native: 1 })).toBe(
      '5 items · 2 mapped · 1 partial · 1 missing · 1 Quillmere under unverified menus',
    );
  });

  it.each([
    [{ profiles: 2, skipped: [] }, 'Imported 2 profiles.'],
    [{ profiles: 2, skipped: ['Nashik', 'x@y.z'] }, 'Imported 2 profiles · skipped: Nashik, x@y.z.'],
  ])('words the import answer %j', (answer, text) => {
    expect(importMessage(answer)).toBe(text);
  });
});
