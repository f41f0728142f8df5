// What the keyboard entry grids (counter bill, supplier's bill) share: how a cell's key moves
// the focus, which line follows a removed one, and keeping unchanged per-line objects so
// that only the lines that changed render again.
import { useEffect, useMemo, useRef } from 'react';

/** The input of one cell: `data-line` is the line's key, `data-col` its column. */
export function cellSelector(key: string, col: string): string {
  return `input[data-line="${key}"][data-col="${col}"]`;
}

/** Focuses and selects a cell inside the root; false when it is not there. */
export function focusCellIn(root: ParentNode | null | undefined, key: string, col: string): boolean {
  const cell = root?.querySelector<HTMLInputElement>(cellSelector(key, col));
  if (!cell) return false;
  cell.focus();
  cell.select();
  return true;
}

export type GridMove = 'enter' | 'up' | 'down' | 'left' | 'right';

/**
 * Where a key in a grid cell goes: Enter (without Ctrl, Alt or Meta), ↑ and ↓ always; ← and →
 * only with the caret at the start or end of the text. null leaves the key to the input.
 */
export function gridMove(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'metaKey' | 'shiftKey'>,
  input: Pick<HTMLInputElement, 'value' | 'selectionStart' | 'selectionEnd'>,
): GridMove | null {
  switch (event.key) {
    case 'Enter':
      return event.ctrlKey || event.altKey || event.metaKey ? null : 'enter';
    case 'ArrowDown':
      return event.altKey ? null : 'down';
    case 'ArrowUp':
      return event.altKey ? null : 'up';
    case 'ArrowRight':
      return !event.shiftKey && input.selectionStart === input.value.length && input.selectionEnd === input.value.length ? 'right' : null;
    case 'ArrowLeft':
      return !event.shiftKey && input.selectionStart === 0 && input.selectionEnd === 0 ? 'left' : null;
    default:
      return null;
  }
}

/** Delete removes a line only from a cell whose text is empty or wholly selected. */
export function wholeTextSelected(input: Pick<HTMLInputElement, 'value' | 'selectionStart' | 'selectionEnd'>): boolean {
  return input.value === '' || (input.selectionStart === 0 && input.selectionEnd === input.value.length);
}

/** After removing a line: the key that becomes current (the next line, else the previous). */
export function neighbourAfterRemove(lines: readonly { key: string }[], key: string): string | null {
  const at = lines.findIndex((l) => l.key === key);
  if (at < 0) return null;
  if (at + 1 < lines.length) return lines[at + 1].key;
  if (at > 0) return lines[at - 1].key;
  return null;
}

/** The new map, with the previous object kept wherever `same` finds the values equal. */
export function reuseUnchanged<V>(previous: ReadonlyMap<string, V>, next: Map<string, V>, same: (a: V, b: V) => boolean): Map<string, V> {
  for (const [key, value] of next) {
    const old = previous.get(key);
    if (old !== undefined && old !== value && same(old, value)) next.set(key, old);
  }
  return next;
}

export interface Neighbours {
  prev: string | null;
  next: string | null;
}

export const NO_NEIGHBOURS: Neighbours = { prev: null, next: null };

/** Each line's neighbours for ↑/↓; a pair keeps its object while it stays the same. */
export function useNeighbours(lines: readonly { key: string }[]): Map<string, Neighbours> {
  const cache = useRef(new Map<string, Neighbours>());
  return useMemo(() => {
    const next = new Map<string, Neighbours>();
    lines.forEach((line, i) => {
      next.set(line.key, { prev: i > 0 ? lines[i - 1].key : null, next: i + 1 < lines.length ? lines[i + 1].key : null });
    });
    cache.current = reuseUnchanged(cache.current, next, (a, b) => a.prev === b.prev && a.next === b.next);
    return cache.current;
  }, [lines]);
}

/** Focus requests wait this long after the change that asks for them (the new line must be drawn). */
export const FOCUS_DELAY_MS = 20;

/**
 * Runs a focus request a moment after the change that asks for it; a later request replaces
 * an earlier one still waiting.
 */
export function useFocusRequest(): (focus: () => void) => void {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return useMemo(
    () => (focus: () => void) => {
      clearTimeout(timer.current);
      timer.current = setTimeout(focus, FOCUS_DELAY_MS);
    },
    [],
  );
}

