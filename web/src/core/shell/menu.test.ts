import { afterEach, describe, expect, it, vi } from 'vitest';
import { MODULE_INFO, type ModuleInfo } from '../modules/registry';
import { filterMenuTree, initials, menuNodeHint, runMenuNode, type MenuEffects, type MenuNode } from '.';

const BY_KEY: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));

function effects() {
  const log: unknown[][] = [];
  const fx: MenuEffects = {
    trigger: (a) => log.push(['trigger', a]),
    refresh: () => log.push(['refresh']),
    calculator: () => log.push(['calculator']),
    quit: () => log.push(['quit']),
    setLayout: (l) => log.push(['layout', l]),
    open: (k, p) => log.push(['open', k, p]),
    modules: BY_KEY,
  };
  return { fx, log };
}

afterEach(() => vi.useRealTimers());

describe('menu dispatcher', () => {
  it.each<[Partial<MenuNode>, unknown[][]]>([
    [{ action: 'refresh', module: 'stock' }, [['refresh']]],
    [{ action: 'calculator' }, [['calculator']]],
    [{ action: 'quit' }, [['quit']]],
    [{ action: 'window:horizontal' }, [['layout', 'horizontal']]],
    [{ action: 'window:diagonal' }, []],
    [{ action: 'exit-now', module: 'stock' }, []],
    [{ module: 'voucher-entry', params: { type: 'receipt' } }, [['open', 'voucher-entry', { type: 'receipt' }]]],
    [{ module: 'not-a-screen' }, []],
    [{}, []],
  ])('%j', (node, expected) => {
    const { fx, log } = effects();
    runMenuNode({ key: 'k', label: 'L', ...node }, fx);
    expect(log).toEqual(expected);
  });

  it('"do:" triggers its action 30 ms later', () => {
    vi.useFakeTimers();
    const { fx, log } = effects();
    runMenuNode({ key: 'k', label: 'Hold', action: 'do:hold', module: 'sales-entry' }, fx);
    vi.advanceTimersByTime(29);
    expect(log).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(log).toEqual([['trigger', 'hold']]);
  });

  it('hints, initials and the filtered tree', () => {
    expect(menuNodeHint({ status: 'missing', note: 'soon' })).toBe('Not available in Quillmere yet - soon');
    expect(menuNodeHint({ status: 'partial' })).toBe('Closest Quillmere screen');
    expect(menuNodeHint({ status: 'mapped' })).toBe('');
    expect([initials('asha rao kumar'), initials('  '), initials(null), initials('Ravi')]).toEqual(['AR', '?', '?', 'R']);
    const tree: MenuNode[] = [
      { key: 'a', label: 'A', children: [{ key: 'a1', label: 'Ledger', module: 'ledger' }, { key: 'a2', label: '-' }] },
      { key: 'b', label: 'B', children: [{ key: 'b1', label: 'Ledger', module: 'ledger' }] },
      { key: 'c', label: 'Sales', module: 'sales-entry' },
      { key: 'd', label: 'Refresh', action: 'refresh', module: 'ledger' },
      { key: 'e', label: 'Gone', module: 'not-a-screen' },
      { key: 'f', label: 'Note' },
    ];
    const cashier = (m: ModuleInfo) => m.permission === 'sales.create';
    // A menu left with nothing but a separator goes too.
    expect(filterMenuTree(tree, BY_KEY, cashier).map((n) => [n.key, n.children?.map((c) => c.key)])).toEqual([
      ['c', undefined],
      ['d', undefined],
      ['f', undefined],
    ]);
  });
});
