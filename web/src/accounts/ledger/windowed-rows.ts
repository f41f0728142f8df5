// Long statements draw only the rows near the visible part of their scroll box; spacer rows
// above and below keep the scroll height of the whole list.
import { useCallback, useEffect, useState, type RefObject } from 'react';

/** Statements up to this many lines draw every row. */
export const WINDOW_FROM = 400;
const OVERSCAN = 40;
const FALLBACK_ROW_PX = 29;

export interface RowWindow {
  start: number;
  end: number;
  /** Heights of the spacers before and after the drawn rows, in pixels. */
  before: number;
  after: number;
}

/** Which rows to draw for a scroll position; every row when the list is short. */
export function rowWindow(count: number, scrollTop: number, viewHeight: number, rowPx: number): RowWindow {
  if (count <= WINDOW_FROM) return { start: 0, end: count, before: 0, after: 0 };
  const shown = Math.ceil(Math.max(viewHeight, 600) / rowPx);
  const start = Math.max(0, Math.floor(scrollTop / rowPx) - OVERSCAN);
  const end = Math.min(count, start + shown + 2 * OVERSCAN);
  return { start, end, before: start * rowPx, after: (count - end) * rowPx };
}

/** The row window of a scroll box holding `count` rows of one height. */
export function useRowWindow(count: number, box: RefObject<HTMLElement | null>): RowWindow {
  const [view, setView] = useState({ top: 0, height: 0, rowPx: FALLBACK_ROW_PX });
  const read = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const row = el.querySelector<HTMLElement>('tbody tr[data-line]');
    const rowPx = row && row.offsetHeight > 0 ? row.offsetHeight : FALLBACK_ROW_PX;
    setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight && v.rowPx === rowPx ? v : { top: el.scrollTop, height: el.clientHeight, rowPx }));
  }, [box]);
  useEffect(() => {
    const el = box.current;
    if (!el || count <= WINDOW_FROM) return;
    read();
    el.addEventListener('scroll', read, { passive: true });
    return () => el.removeEventListener('scroll', read);
  }, [box, count, read]);
  return rowWindow(count, view.top, view.height, view.rowPx);
}
