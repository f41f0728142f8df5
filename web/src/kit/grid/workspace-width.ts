// Entry grids follow the width of the workspace box they are shown in (the area, or one tile
// of a tiled layout), not the window's: the sidebar and tiled layouts change it.
import { useLayoutEffect, useState, type RefObject } from 'react';

/**
 * The layout classes for a workspace width: `prefix` + limit for each limit it is at or
 * below (none before measuring).
 */
export function widthClasses(width: number, prefix: string, limits: readonly number[]): string[] {
  if (width <= 0) return [];
  return limits.filter((limit) => width <= limit).map((limit) => `${prefix}${limit}`);
}

/** The measured width of the nearest workspace box around the element (0 until measured). */
export function useWorkspaceWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const box = el.parentElement?.closest<HTMLElement>('.ws-tile, .workspace') ?? el;
    const observer = new ResizeObserver((entries) => {
      const measured = entries[entries.length - 1]?.contentRect.width ?? 0;
      // A hidden tab measures 0: keep the last layout until it is shown again.
      if (measured > 0) setWidth(measured);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}
