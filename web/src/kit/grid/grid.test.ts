import { describe, expect, it } from 'vitest';
import { gridMove, neighbourAfterRemove, reuseUnchanged, wholeTextSelected } from './grid';

const input = (value: string, start: number, end = start) => ({ value, selectionStart: start, selectionEnd: end });
const key = (k: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'metaKey' | 'shiftKey', boolean>> = {}) => ({
  key: k,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});

describe('grid keys', () => {
  it.each([
    ['Enter', {}, input('12', 1), 'enter'],
    ['Enter', { ctrlKey: true }, input('12', 1), null],
    ['Enter', { metaKey: true }, input('12', 1), null],
    ['ArrowDown', {}, input('12', 1), 'down'],
    ['ArrowUp', {}, input('12', 0), 'up'],
    ['ArrowRight', {}, input('12', 2), 'right'],
    ['ArrowRight', {}, input('12', 1), null],
    ['ArrowRight', {}, input('12', 0, 2), null],
    ['ArrowLeft', {}, input('12', 0), 'left'],
    ['ArrowLeft', { shiftKey: true }, input('12', 0), null],
    ['ArrowLeft', {}, input('12', 1), null],
    ['a', {}, input('12', 1), null],
  ] as const)('%s %j at %j → %s', (k, mods, box, expected) => {
    expect(gridMove(key(k, mods), box)).toBe(expected);
  });

  it.each([
    [input('', 0), true],
    [input('12', 0, 2), true],
    [input('12', 2), false],
    [input('12', 0, 1), false],
  ])('Delete removes the line from %j: %s', (box, expected) => {
    expect(wholeTextSelected(box)).toBe(expected);
  });
});

describe('grid lines', () => {
  it('moves to the next line after a removal, or the previous after the last', () => {
    const lines = [{ key: 'a' }, { key: 'b' }, { key: 'c' }];
    expect(neighbourAfterRemove(lines, 'b')).toBe('c');
    expect(neighbourAfterRemove(lines, 'c')).toBe('b');
    expect(neighbourAfterRemove([lines[0]], 'a')).toBeNull();
    expect(neighbourAfterRemove(lines, 'x')).toBeNull();
  });

  it('keeps the previous object of an unchanged line', () => {
    const old = { a: { n: 1 }, b: { n: 2 } };
    const next = reuseUnchanged(
      new Map(Object.entries(old)),
      new Map([
        ['a', { n: 1 }],
        ['b', { n: 3 }],
        ['c', { n: 4 }],
      ]),
      (x, y) => x.n === y.n,
    );
    expect(next.get('a')).toBe(old.a);
    expect(next.get('b')).toEqual({ n: 3 });
    expect(next.get('c')).toEqual({ n: 4 });
  });
});
