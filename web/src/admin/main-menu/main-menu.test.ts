import { describe, expect, it } from 'vitest';
import { MODULE_INFO, NAV_GROUPS } from '../../core/modules';
import { filterMenuTree, type MenuNode } from '../../core/shell';
import { menuTreeFor } from '../../kit/menus';
import { mainMenuSubtitle, menuBlocks } from './main-menu';

const MODULES = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));

describe('main menu', () => {
  it.each([
    ['quillmere', undefined, '· Quillmere layout (native)'],
    [null, undefined, '· Quillmere layout (native)'],
    ['samarth', 'full', '· SM layout (full)'],
    ['samarth', undefined, '· SM layout (full)'],
  ])('title of %s', (base, coverage, text) => expect(mainMenuSubtitle(base, coverage)).toBe(text));

  it('lays the native tree out as the navigation groups', () => {
    const tree = filterMenuTree(menuTreeFor('quillmere', 'full'), MODULES, () => true);
    expect(menuBlocks(tree).map((b) => b.node.label)).toEqual(NAV_GROUPS.map((g) => g.label));
  });

  it('leaves out modules the user may not open', () => {
    const tree = filterMenuTree(menuTreeFor('quillmere', 'full'), MODULES, (m) => m.key !== 'branches');
    const keys = menuBlocks(tree).flatMap((b) => b.items.map((i) => i.node.module));
    expect(keys).not.toContain('branches');
    expect(keys).toContain('licences');
  });

  it('a top-level entry alone, sub-blocks with nested leaves, separators dropped', () => {
    const tree: MenuNode[] = [
      { key: 'a', label: 'Alone', module: 'items' },
      {
        key: 'g',
        label: 'Group',
        children: [
          { key: 'g1', label: 'One', module: 'items', status: 'missing' },
          { key: 's', label: '-' },
          { key: 'sub', label: 'Sub', children: [{ key: 'x', label: 'X' }, { key: 'deep', label: 'Deep', children: [{ key: 'y', label: 'Y' }] }] },
        ],
      },
    ];
    const blocks = menuBlocks(tree);
    expect(blocks[0].items.map((i) => i.node.key)).toEqual(['a']);
    expect(blocks[1].items.map((i) => i.node.key)).toEqual(['g1', 'sub']);
    expect(blocks[1].items[1].buttons?.map((b) => b.key)).toEqual(['x', 'y']);
  });
});
