// The keyboard pick list of the billing screen's dialogs (batches, alternatives, held bills):
// ↑/↓ move the highlight, Home/End jump, Enter picks, the pointer highlights and a click (or
// a double click) picks. Keys are read from the whole dialog around the list, so a text field
// of that dialog can keep the focus: inside a text field only the arrow keys act.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { cls } from '../../kit';

export interface PickListColumn<T> {
  key: string;
  label: string;
  render: (row: T) => ReactNode;
  className?: string;
}

export interface PickListProps<T> {
  rows: readonly T[];
  columns: readonly PickListColumn<T>[];
  rowKey: (row: T) => string | number;
  onPick: (row: T) => void;
  /** "double" picks on a double click (held bills); a single click otherwise. */
  clickToPick?: 'single' | 'double';
  rowClassName?: (row: T) => string | undefined;
  /** The list's accessible name. */
  label: string;
  emptyText?: string;
  /** Reported whenever the highlighted row changes. */
  onHighlight?: (row: T | null) => void;
}

function isTextField(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable) return true;
  if (el.tagName !== 'INPUT') return false;
  return !['button', 'submit', 'checkbox', 'radio', 'file'].includes((el as HTMLInputElement).type);
}

/** The highlight after a key: never past the ends. */
export function movedHighlight(current: number, key: string, count: number): number {
  if (count <= 0) return 0;
  switch (key) {
    case 'ArrowDown':
      return Math.min(current + 1, count - 1);
    case 'ArrowUp':
      return Math.max(current - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return current;
  }
}

export function PickList<T>({
  rows,
  columns,
  rowKey,
  onPick,
  clickToPick = 'single',
  rowClassName,
  label,
  emptyText = 'Nothing to pick.',
  onHighlight,
}: PickListProps<T>) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [highlight, setHighlight] = useState(0);
  // When the list shrinks, the highlight moves to its last row.
  const shown = rows.length === 0 ? 0 : Math.min(highlight, rows.length - 1);
  const live = useRef({ rows, shown, onPick });
  live.current = { rows, shown, onPick };

  useEffect(() => {
    onHighlight?.(rows[shown] ?? null);
  }, [rows, shown, onHighlight]);

  useLayoutEffect(() => {
    const row = boxRef.current?.querySelector<HTMLElement>(`[data-pick-row="${shown}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [shown]);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const scope: HTMLElement = box.closest<HTMLElement>('.modal') ?? box;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const { rows: list, shown: at, onPick: pick } = live.current;
      const inText = isTextField(event.target);
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp' || (!inText && (event.key === 'Home' || event.key === 'End'))) {
        event.preventDefault();
        setHighlight(movedHighlight(at, event.key, list.length));
        return;
      }
      if (event.key !== 'Enter' || inText || event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.target instanceof HTMLButtonElement) return;
      const row = list[at];
      if (!row) return;
      event.preventDefault();
      pick(row);
    };
    scope.addEventListener('keydown', onKey);
    return () => scope.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="pick-list" ref={boxRef} tabIndex={0} role="listbox" aria-label={label}>
      <table className="table table-plain">
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c.key} className={c.className}>
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr
              key={rowKey(row)}
              role="option"
              aria-selected={index === shown}
              data-pick-row={index}
              className={cls('clickable', index === shown && 'hi', rowClassName?.(row))}
              onMouseEnter={() => setHighlight(index)}
              onClick={clickToPick === 'single' ? () => onPick(row) : undefined}
              onDoubleClick={clickToPick === 'double' ? () => onPick(row) : undefined}
            >
              {columns.map((c) => (
                <td key={c.key} className={c.className}>
                  {c.render(row)}
                </td>
              ))}
            </tr>
          ))}
          {rows.length === 0 ? (
            <tr>
              <td colSpan={columns.length} className="muted">
                {emptyText}
              </td>
            </tr>
          ) : null}
        </tbody>
      </table>
    </div>
  );
}
