import { ChevronRight } from 'lucide-react';
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { clampLevel, headerFit, menuNodeHint, useMenuAction, type MenuNode } from '../../core/shell';
import { useOutsidePress } from '../../core/workspace';
import { useShortcut } from '../../kit';

const MORE_KEY = '__more';

function isGroup(node: MenuNode): boolean {
  return !!node.children && node.children.length > 0;
}

function isDisabled(node: MenuNode): boolean {
  return node.status === 'missing' && !isGroup(node);
}

function rowsOf(level: HTMLElement | null): HTMLButtonElement[] {
  return level ? Array.from(level.querySelectorAll<HTMLButtonElement>(':scope > .hm-rows > button.hm-row:not(:disabled)')) : [];
}

interface LevelProps {
  nodes: MenuNode[];
  /** Where the level starts before it is kept inside the window. */
  anchor: { left: number; top: number };
  /** The parent row's left edge; null for a first level. */
  parentLeft: number | null;
  depth: number;
  closeAll: () => void;
  /** Closes this level (a sub-level returns focus to its parent row). */
  closeSelf: () => void;
  /** Moves to the next or previous top entry. */
  switchTop: (step: number) => void;
}

function MenuLevel({ nodes, anchor, parentLeft, depth, closeAll, closeSelf, switchTop }: LevelProps) {
  const run = useMenuAction();
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: anchor.left, top: anchor.top, maxHeight: window.innerHeight - 8 });
  const [child, setChild] = useState<{ index: number; left: number; right: number; top: number } | null>(null);
  const rowRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    setPlace(
      clampLevel(
        { left: anchor.left, top: anchor.top, width: box?.width ?? 0, height: box?.height ?? 0 },
        { width: window.innerWidth, height: window.innerHeight },
        parentLeft,
      ),
    );
    rowsOf(ref.current)[0]?.focus();
  }, [anchor.left, anchor.top, parentLeft]);

  const openChild = (index: number) => {
    const row = rowRefs.current[index];
    const rect = row?.getBoundingClientRect();
    setChild({ index, left: rect?.left ?? 0, right: rect?.right ?? 0, top: (rect?.top ?? 0) - 4 });
  };
  const closeChild = useCallback(() => {
    setChild((c) => {
      if (c) rowRefs.current[c.index]?.focus();
      return null;
    });
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const rows = rowsOf(ref.current);
    const at = rows.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0 && event.key !== 'Escape') return;
    const index = rowRefs.current.indexOf(rows[at] ?? null);
    const node = nodes[index];
    let handled = true;
    if (event.key === 'ArrowDown') rows[(at + 1) % rows.length]?.focus();
    else if (event.key === 'ArrowUp') rows[(at - 1 + rows.length) % rows.length]?.focus();
    else if (event.key === 'ArrowRight') {
      if (node && isGroup(node)) openChild(index);
      else if (depth === 0) switchTop(1);
    } else if (event.key === 'ArrowLeft') {
      if (depth > 0) closeSelf();
      else switchTop(-1);
    } else if (event.key === 'Escape') closeAll();
    else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  return (
    <div
      ref={ref}
      className="hm-level"
      role="menu"
      style={{ position: 'fixed', left: place.left, top: place.top, maxHeight: place.maxHeight, overflowY: 'auto' }}
      onKeyDown={onKeyDown}
    >
      <div className="hm-rows">
        {nodes.map((node, index) =>
          node.label === '-' ? (
            <hr key={node.key} className="hm-sep" />
          ) : (
            <button
              key={node.key}
              ref={(el) => {
                rowRefs.current[index] = el;
              }}
              type="button"
              role="menuitem"
              className={node.status === 'missing' ? 'hm-row hm-missing' : 'hm-row'}
              disabled={isDisabled(node)}
              aria-haspopup={isGroup(node) ? 'menu' : undefined}
              aria-expanded={isGroup(node) ? child?.index === index : undefined}
              title={menuNodeHint(node) || undefined}
              onMouseEnter={() => (isGroup(node) ? openChild(index) : child && setChild(null))}
              onClick={() => {
                if (isGroup(node)) {
                  openChild(index);
                  return;
                }
                run(node);
                if (depth === 0) closeAll();
                else closeSelf();
              }}
            >
              <span className="grow">{node.label}</span>
              {node.shortcut ? <kbd>{node.shortcut}</kbd> : null}
              {isGroup(node) ? <ChevronRight size={12} aria-hidden="true" /> : null}
            </button>
          ),
        )}
      </div>
      {child && nodes[child.index]?.children ? (
        <MenuLevel
          key={child.index}
          nodes={nodes[child.index]?.children ?? []}
          anchor={{ left: child.right, top: child.top }}
          parentLeft={child.left}
          depth={depth + 1}
          closeAll={closeAll}
          closeSelf={closeChild}
          switchTop={switchTop}
        />
      ) : null}
    </div>
  );
}

/** The compatibility profile's menu bar: top entries that fit, the rest under "More ▾". */
export function HeaderMenuBar({ tree }: { tree: MenuNode[] }) {
  const run = useMenuAction();
  const barRef = useRef<HTMLDivElement>(null);
  const measureRef = useRef<HTMLDivElement>(null);
  const topRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const [fit, setFit] = useState(tree.length);
  const [openAt, setOpenAt] = useState<number | null>(null);

  const measure = useCallback(() => {
    const widths = Array.from(measureRef.current?.children ?? []).map((el) => el.getBoundingClientRect().width);
    const bar = barRef.current?.getBoundingClientRect().width ?? 0;
    setFit(headerFit(widths, bar));
  }, []);
  useLayoutEffect(() => {
    measure();
    const bar = barRef.current;
    if (!bar || typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(bar);
    return () => observer.disconnect();
  }, [measure, tree]);

  const entries = useMemo<MenuNode[]>(
    () => (fit >= tree.length ? tree : [...tree.slice(0, fit), { key: MORE_KEY, label: 'More ▾', children: tree.slice(fit) }]),
    [fit, tree],
  );

  const closeAll = useCallback(() => setOpenAt(null), []);
  useOutsidePress(barRef, openAt !== null, closeAll);

  // Moves to the next (or previous) top entry that has a drop-down, wrapping.
  const switchTop = useCallback(
    (step: number) =>
      setOpenAt((at) => {
        if (at === null) return at;
        for (let n = 1; n <= entries.length; n += 1) {
          const next = (((at + step * n) % entries.length) + entries.length) % entries.length;
          if (entries[next] && isGroup(entries[next])) return next;
        }
        return at;
      }),
    [entries],
  );
  useShortcut('menu', () => {
    if (entries.length === 0) return false;
    setOpenAt(0);
    return true;
  });

  const open = openAt !== null ? entries[openAt] : undefined;
  const anchorRect = openAt !== null ? topRefs.current[openAt]?.getBoundingClientRect() : undefined;

  return (
    <div className="header-menu" ref={barRef}>
      <div className="hm-measure" ref={measureRef} aria-hidden="true">
        {tree.map((node) => (
          <span key={node.key} className="hm-top">
            {node.label}
          </span>
        ))}
      </div>
      <div className="hm-bar" role="menubar" aria-label="Menu bar">
        {entries.map((node, index) => (
          <button
            key={node.key}
            ref={(el) => {
              topRefs.current[index] = el;
            }}
            type="button"
            role="menuitem"
            className={openAt === index ? 'hm-top hm-top-open' : 'hm-top'}
            aria-haspopup={isGroup(node) ? 'menu' : undefined}
            aria-expanded={isGroup(node) ? openAt === index : undefined}
            title={menuNodeHint(node) || undefined}
            onMouseEnter={() => openAt !== null && openAt !== index && isGroup(node) && setOpenAt(index)}
            onClick={() => {
              if (isGroup(node)) setOpenAt((at) => (at === index ? null : index));
              else {
                setOpenAt(null);
                run(node);
              }
            }}
          >
            {node.label}
          </button>
        ))}
      </div>
      {open && isGroup(open) ? (
        <MenuLevel
          key={open.key}
          nodes={open.children ?? []}
          anchor={{ left: anchorRect?.left ?? 0, top: anchorRect?.bottom ?? 0 }}
          parentLeft={null}
          depth={0}
          closeAll={closeAll}
          closeSelf={closeAll}
          switchTop={switchTop}
        />
      ) : null}
    </div>
  );
}
