// The list grid of every screen: typed cells, column hiding, search, sorting, keyboard row
// navigation, paging, CSV export, and cards when its own width is 760 px or less.
import { ChevronLeft, ChevronRight, Columns3, Download } from 'lucide-react';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { storageGetJson, storageSetJson } from '../../core/storage';
import { cls } from '../cls';
import { downloadCsv } from '../files/csv';
import { Money } from '../format/Money';
import { Empty, ErrorState, Spinner } from '../states/States';
import {
  columnTitle,
  csvValue,
  formatCount,
  isNumericType,
  memberOf,
  searchRows,
  sortRows,
  typedText,
} from './cells';
import type { Column, DataTableProps, SortDirection } from './types';

/** The device storage key of a table's hidden-column choice. */
export function columnsKey(tableId: string): string {
  return `qv.cols.${tableId}`;
}

/** A table at most this wide (its own box, not the window) shows its rows as cards. */
export const CARD_WIDTH = 760;
export const SEARCH_DEBOUNCE_MS = 300;
export const PER_PAGE_CHOICES = [25, 50, 100, 200] as const;

type HiddenMap = Record<string, boolean>;

function initialHidden<T>(tableId: string | undefined, columns: readonly Column<T>[]): HiddenMap {
  if (tableId) {
    const stored = storageGetJson<unknown>(columnsKey(tableId));
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
      const map: HiddenMap = {};
      for (const [key, value] of Object.entries(stored)) if (typeof value === 'boolean') map[key] = value;
      return map;
    }
  }
  const map: HiddenMap = {};
  for (const column of columns) if (column.hidden) map[column.key] = true;
  return map;
}

function isHidden<T>(hidden: HiddenMap, column: Column<T>): boolean {
  return hidden[column.key] ?? !!column.hidden;
}

function defaultRowKey(row: unknown, index: number): string | number {
  const id = memberOf(row, 'id');
  return typeof id === 'string' || typeof id === 'number' ? id : index;
}

function alignClass<T>(column: Column<T>): string | undefined {
  if (column.align === 'right') return 'r';
  if (column.align === 'center') return 'c';
  if (column.align === 'left') return undefined;
  return isNumericType(column.type) ? 'num' : undefined;
}

function cellContent<T>(column: Column<T>, row: T, index: number): ReactNode {
  if (column.render) return column.render(row, index);
  const value = memberOf(row, column.key);
  if (column.type === 'money') return <Money value={value} />;
  return typedText(column.type, value);
}

/**
 * The highlighted row index (-1 for none), outside React state: a move re-renders only the two
 * rows whose highlight changed, never the table and its other rows.
 */
class Highlight {
  private value = -1;
  private listeners = new Set<() => void>();
  private rows = new Map<number, Set<() => void>>();
  get = (): number => this.value;
  set(value: number): void {
    if (value === this.value) return;
    const before = this.value;
    this.value = value;
    this.rows.get(before)?.forEach((listener) => listener());
    this.rows.get(value)?.forEach((listener) => listener());
    this.listeners.forEach((listener) => listener());
  }
  /** Every change. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  /** Changes that concern one row only. */
  subscribeRow(index: number, listener: () => void): () => void {
    let set = this.rows.get(index);
    if (!set) this.rows.set(index, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && this.rows.get(index) === set) this.rows.delete(index);
    };
  }
}

interface RowProps<T> {
  row: T;
  index: number;
  columns: readonly Column<T>[];
  titles: readonly string[];
  highlight: Highlight;
  className: string;
  onPick: (index: number) => void;
  onOpen: (index: number) => void;
}

// Memoised, and subscribed to the highlight on its own.
function TableRowView<T>({ row, index, columns, titles, highlight, className, onPick, onOpen }: RowProps<T>) {
  const subscribe = useCallback((listener: () => void) => highlight.subscribeRow(index, listener), [highlight, index]);
  const highlighted = useSyncExternalStore(subscribe, () => highlight.get() === index);
  return (
    <tr
      data-row={index}
      className={cls(highlighted && 'hi', className) || undefined}
      aria-selected={highlighted || undefined}
      onClick={() => onPick(index)}
      onDoubleClick={() => onOpen(index)}
    >
      {columns.map((column, c) => (
        <td key={column.key} data-label={titles[c]} className={cls(alignClass(column), column.className) || undefined}>
          {cellContent(column, row, index)}
        </td>
      ))}
    </tr>
  );
}
const TableRow = memo(TableRowView) as typeof TableRowView;

// Rows sit in blocks of this many: an update of one row walks its block, not every row.
const BLOCK_ROWS = 100;

function RowBlock({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

function blocks(items: ReactNode[]): ReactNode[] {
  const out: ReactNode[] = [];
  for (let start = 0; start < items.length; start += BLOCK_ROWS)
    out.push(<RowBlock key={start}>{items.slice(start, start + BLOCK_ROWS)}</RowBlock>);
  return out;
}

function isInnerControl(target: EventTarget | null, area: HTMLElement | null): boolean {
  if (!(target instanceof HTMLElement) || target === area) return false;
  return !!target.closest('input, select, textarea, button');
}

/**
 * True while the table's container is at most CARD_WIDTH pixels wide: the nearest workspace tile
 * or workspace area (the boxes the stylesheet's container rules follow), else the table itself.
 * Measured on the element, so a narrow tile shows cards while the window is wide.
 */
function useNarrow(ref: React.RefObject<HTMLElement | null>): boolean {
  const [narrow, setNarrow] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const container = el.parentElement?.closest<HTMLElement>('.ws-tile, .workspace') ?? el;
    const observer = new ResizeObserver((entries) => {
      const width = entries[entries.length - 1]?.contentRect.width ?? 0;
      // A hidden tile measures 0: keep the last layout until it is shown again.
      if (width > 0) setNarrow(width <= CARD_WIDTH);
    });
    observer.observe(container);
    return () => observer.disconnect();
  }, [ref]);
  return narrow;
}

function ColumnMenu<T>({
  columns,
  hidden,
  onToggle,
}: {
  columns: readonly Column<T>[];
  hidden: HiddenMap;
  onToggle: (key: string, shown: boolean) => void;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (box.current && event.target instanceof Node && !box.current.contains(event.target)) setOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [open]);
  return (
    <div className="dt-colmenu" ref={box}>
      <button
        type="button"
        className="btn btn-sm"
        title="Show / hide columns"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Columns3 size={14} /> Columns
      </button>
      {open ? (
        <div className="dropdown right" role="menu">
          {columns.map((column) => (
            <label key={column.key} className="dropdown-item">
              <input
                type="checkbox"
                checked={!isHidden(hidden, column)}
                onChange={(event) => onToggle(column.key, event.target.checked)}
              />{' '}
              {columnTitle(column)}
            </label>
          ))}
        </div>
      ) : null}
    </div>
  );
}

/** The search box of a server-searched table: its own text, sent 300 ms after the last change. */
function useServerSearchBox(search: DataTableProps['search']) {
  const value = search?.value ?? '';
  const [text, setText] = useState(value);
  const lastSent = useRef(value);
  const onChange = useRef(search?.onChange);
  useLayoutEffect(() => {
    onChange.current = search?.onChange;
  });
  // An outside change (a screen clearing the search, a tab parameter) replaces the box.
  useEffect(() => {
    if (value !== lastSent.current) setText(value);
    lastSent.current = value;
  }, [value]);
  const active = !!search;
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => {
      if (text !== value) {
        lastSent.current = text;
        onChange.current?.(text);
      }
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text, value, active]);
  return [text, setText] as const;
}

export function DataTable<T = Record<string, unknown>>(props: DataTableProps<T>) {
  const {
    columns,
    rows,
    rowKey,
    loading,
    fetching,
    error,
    onRetry,
    pagination,
    sort,
    search,
    localSearch,
    tableId,
    onRowOpen,
    onRowSelect,
    rowClassName,
    toolbar,
    exportName,
    footer,
    emptyText = 'No records found.',
    maxHeight,
  } = props;

  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const narrow = useNarrow(root);

  // Hidden columns: read once, written back on every change (only for a named table).
  const [hidden, setHidden] = useState<HiddenMap>(() => initialHidden(tableId, columns));
  const toggleColumn = useCallback(
    (key: string, shown: boolean) => {
      setHidden((current) => {
        const next = { ...current, [key]: !shown };
        if (tableId) storageSetJson(columnsKey(tableId), next);
        return next;
      });
    },
    [tableId],
  );
  const visible = useMemo(() => columns.filter((column) => !isHidden(hidden, column)), [columns, hidden]);
  const titles = useMemo(() => visible.map((column) => columnTitle(column)), [visible]);

  // Search: the server's (debounced) or a local filter of the given rows.
  const [serverText, setServerText] = useServerSearchBox(search);
  const [localText, setLocalText] = useState('');
  const hasSearchBox = !!search || !!localSearch;
  const filtered = useMemo(
    () => (!search && localSearch ? searchRows(rows, localText.trim()) : rows),
    [rows, search, localSearch, localText],
  );

  // Local sort, used only without a server sort.
  const [localSort, setLocalSort] = useState<{ key: string; dir: SortDirection } | null>(null);
  const shown = useMemo(
    () => (!sort && localSort ? sortRows(filtered, localSort.key, localSort.dir) : filtered),
    [filtered, sort, localSort],
  );
  const onHeader = (column: Column<T>) => {
    if (!column.sortable) return;
    if (sort) sort.onSort(column.key);
    else
      setLocalSort((current) =>
        current && current.key === column.key
          ? { key: column.key, dir: current.dir === 'asc' ? 'desc' : 'asc' }
          : { key: column.key, dir: 'asc' },
      );
  };
  const sortKey = sort ? sort.key : localSort?.key;
  const sortDir = sort ? sort.dir : localSort?.dir;

  // Highlight: an index into the shown rows, -1 for none.
  const [highlight] = useState(() => new Highlight());
  const latest = useRef({ shown, onRowOpen, onRowSelect });
  useLayoutEffect(() => {
    latest.current = { shown, onRowOpen, onRowSelect };
  });
  const setHi = useCallback((index: number) => highlight.set(index), [highlight]);
  const pick = setHi;
  const open = useCallback(
    (index: number) => {
      highlight.set(index);
      const row = latest.current.shown[index];
      if (row !== undefined) latest.current.onRowOpen?.(row);
    },
    [highlight],
  );
  // Fewer rows than the highlight (a search, a shorter page): it moves to the last row.
  useLayoutEffect(() => {
    if (highlight.get() >= shown.length) highlight.set(shown.length - 1);
  }, [highlight, shown]);
  // Every change of the highlighted row: scroll it into view (next frame, with the layout the
  // browser does anyway) and tell the screen.
  const selected = useRef<T | null>(null);
  useEffect(() => {
    let frame = 0;
    const report = () => {
      const index = highlight.get();
      const row = index >= 0 ? (latest.current.shown[index] ?? null) : null;
      if (index >= 0) {
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(() => {
          const el = scroller.current?.querySelector<HTMLElement>(`tr[data-row="${highlight.get()}"]`);
          el?.scrollIntoView?.({ block: 'nearest' });
        });
      }
      if (row === selected.current) return;
      selected.current = row;
      latest.current.onRowSelect?.(row);
    };
    report();
    const stop = highlight.subscribe(report);
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [highlight, shown]);

  const turnPage = (delta: number): boolean => {
    if (!pagination) return false;
    const target = pagination.page + delta;
    if (target < 1 || target > pagination.lastPage) return false;
    pagination.onPage(target);
    setHi(0);
    return true;
  };

  const onAreaKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isInnerControl(event.target, scroller.current)) return;
    const hi = highlight.get();
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        if (shown.length) setHi(Math.min(hi + 1, shown.length - 1));
        break;
      case 'ArrowUp':
        event.preventDefault();
        if (shown.length) setHi(Math.max(hi - 1, 0));
        break;
      case 'Enter':
        if (hi >= 0 && onRowOpen) {
          event.preventDefault();
          open(hi);
        }
        break;
      case 'PageDown':
      case 'PageUp':
        // The page turns; the browser must not scroll as well.
        if (pagination) {
          event.preventDefault();
          turnPage(event.key === 'PageDown' ? 1 : -1);
        }
        break;
      default:
    }
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'ArrowDown') return;
    event.preventDefault();
    if (shown.length) setHi(0);
    scroller.current?.focus();
  };

  const exportCsv = () => {
    const header = visible.map((column) => columnTitle(column));
    const body = shown.map((row) => visible.map((column) => csvValue(column, row)));
    downloadCsv(`${exportName || tableId || 'export'}.csv`, header, body);
  };

  const span = Math.max(visible.length, 1);
  let body: ReactNode;
  if (loading) {
    body = (
      <tr className="dt-state">
        <td colSpan={span}>
          <div className="state" role="status">
            <Spinner /> <span>Loading…</span>
          </div>
        </td>
      </tr>
    );
  } else if (error) {
    body = (
      <tr className="dt-state">
        <td colSpan={span}>
          <ErrorState error={error} onRetry={onRetry} />
        </td>
      </tr>
    );
  } else if (shown.length === 0) {
    body = (
      <tr className="dt-state">
        <td colSpan={span}>
          <Empty>{emptyText}</Empty>
        </td>
      </tr>
    );
  } else {
    const items = shown.map((row, index) => (
      <TableRow
        key={(rowKey ?? defaultRowKey)(row, index)}
        row={row}
        index={index}
        columns={visible}
        titles={titles}
        highlight={highlight}
        className={cls(rowClassName?.(row), onRowOpen && 'clickable')}
        onPick={pick}
        onOpen={open}
      />
    ));
    body = items.length <= BLOCK_ROWS ? items : blocks(items);
  }

  const scrollStyle: CSSProperties | undefined =
    maxHeight !== undefined && !narrow ? { maxHeight } : undefined;

  return (
    <div className={cls('dt', narrow && 'dt-cards')} ref={root}>
      <div className="dt-toolbar">
        {hasSearchBox ? (
          <input
            className="input input-sm dt-search"
            type="search"
            aria-label={search?.placeholder || 'Search…'}
            placeholder={search?.placeholder || 'Search…'}
            value={search ? serverText : localText}
            onChange={(event) => (search ? setServerText : setLocalText)(event.target.value)}
            onKeyDown={onSearchKey}
          />
        ) : null}
        {toolbar}
        <span className="dt-spacer" />
        {fetching && !loading ? <Spinner /> : null}
        <ColumnMenu columns={columns} hidden={hidden} onToggle={toggleColumn} />
        <button
          type="button"
          className="btn btn-sm"
          title="Export visible rows (this page) to CSV"
          disabled={loading || shown.length === 0}
          onClick={exportCsv}
        >
          <Download size={14} /> CSV
        </button>
      </div>
      <div className="dt-scroll" ref={scroller} tabIndex={0} style={scrollStyle} onKeyDown={onAreaKey}>
        <table className="table">
          <thead>
            <tr>
              {visible.map((column) => {
                const sorted = column.key === sortKey;
                return (
                  <th
                    key={column.key}
                    scope="col"
                    style={column.width !== undefined ? { width: column.width } : undefined}
                    className={cls(alignClass(column), column.sortable && 'sortable', column.className) || undefined}
                    aria-sort={sorted ? (sortDir === 'desc' ? 'descending' : 'ascending') : undefined}
                    onClick={column.sortable ? () => onHeader(column) : undefined}
                  >
                    {column.label}
                    {sorted ? (sortDir === 'desc' ? ' ↓' : ' ↑') : null}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>{body}</tbody>
          {footer ? <tfoot>{footer}</tfoot> : null}
        </table>
      </div>
      {pagination ? (
        <div className="dt-pager">
          <span>
            {formatCount(pagination.total)} records · page {pagination.page} of {pagination.lastPage}
          </span>
          <span className="dt-spacer" />
          {pagination.onPerPage ? (
            <select
              className="input input-sm"
              aria-label="Rows per page"
              value={pagination.perPage}
              onChange={(event) => pagination.onPerPage?.(Number(event.target.value))}
            >
              {PER_PAGE_CHOICES.map((n) => (
                <option key={n} value={n}>
                  {n} / page
                </option>
              ))}
            </select>
          ) : null}
          <button
            type="button"
            className="btn btn-sm"
            title="Previous page (PgUp)"
            aria-label="Previous page (PgUp)"
            disabled={pagination.page <= 1}
            onClick={() => turnPage(-1)}
          >
            <ChevronLeft size={14} />
          </button>
          <button
            type="button"
            className="btn btn-sm"
            title="Next page (PgDn)"
            aria-label="Next page (PgDn)"
            disabled={pagination.page >= pagination.lastPage}
            onClick={() => turnPage(1)}
          >
            <ChevronRight size={14} />
          </button>
        </div>
      ) : null}
    </div>
  );
}
