import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { apiClient, errorMessage } from '../../../core/http';
import { useWorkspace } from '../../../core/workspace';
import { Modal, Spinner } from '../../../kit';
import { MIN_SEARCH, paletteRows, type PaletteRow, type SearchAnswer } from './palette';

export const PALETTE_PLACEHOLDER = 'Type item, generic, barcode, customer, supplier, invoice no…';
export const PALETTE_HINT = 'Type at least 2 characters. ↑/↓ to move, Enter to open.';
export const SEARCH_DEBOUNCE_MS = 200;

export interface SearchPaletteProps {
  open: boolean;
  onClose: () => void;
}

/** The global search (Ctrl+K): screens and the server's hits, opened with Enter or a click. */
export function SearchPalette({ open, onClose }: SearchPaletteProps) {
  return (
    <Modal open={open} onClose={onClose} title="Search" size="lg" closeOnBackdrop initialFocus=".palette-input">
      <PaletteBody onClose={onClose} />
    </Modal>
  );
}

function PaletteBody({ onClose }: { onClose: () => void }) {
  const { modules, canOpen, open } = useWorkspace();
  const [text, setText] = useState('');
  const [answer, setAnswer] = useState<{ q: string; data: SearchAnswer } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  // Only the latest search counts: every keystroke moves the number on (closing unmounts).
  const seq = useRef(0);

  useEffect(() => {
    const mine = ++seq.current;
    const q = text.trim();
    if ([...q].length < MIN_SEARCH) {
      setAnswer(null);
      setBusy(false);
      setError(null);
      return;
    }
    const timer = setTimeout(() => {
      setBusy(true);
      setError(null);
      apiClient
        .get<{ data?: SearchAnswer }>('/search', { params: { q } })
        .then(({ data }) => {
          if (mine !== seq.current) return;
          setAnswer({ q, data: data?.data ?? {} });
          setBusy(false);
        })
        .catch((failure: unknown) => {
          if (mine !== seq.current) return;
          setAnswer(null);
          setError(errorMessage(failure, 'Search failed'));
          setBusy(false);
        });
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const screens = useMemo(
    () => Object.values(modules).filter((m) => canOpen(m)).map((m) => ({ key: m.key, title: m.title })),
    [modules, canOpen],
  );
  const q = text.trim();
  const long = [...q].length >= MIN_SEARCH;
  const rows = useMemo(() => paletteRows(q, screens, long && answer ? answer.data : null), [q, screens, long, answer]);

  useEffect(() => setHighlight(0), [rows.length]);
  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>(`[data-row="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  const choose = useCallback(
    (row: PaletteRow | undefined) => {
      if (!row) return;
      onClose();
      open(row.module, row.params);
    },
    [onClose, open],
  );

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setHighlight((h) => Math.min(h + 1, Math.max(rows.length - 1, 0)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      choose(rows[highlight]);
    }
  };

  const answered = long && answer !== null && answer.q === q && !busy;
  return (
    <div className="palette">
      <div className="input-icon">
        <input
          className="input palette-input"
          aria-label="Search"
          placeholder={PALETTE_PLACEHOLDER}
          autoComplete="off"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {busy ? <Spinner /> : null}
      </div>
      {!long ? <p className="muted small">{PALETTE_HINT}</p> : null}
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      {answered && rows.length === 0 ? <p className="muted">{`No results for “${q}”.`}</p> : null}
      {rows.length > 0 ? (
        <div className="palette-list" role="listbox" aria-label="Results" ref={listRef}>
          {rows.map((row, i) => (
            <div key={row.key} role="presentation">
              {i === 0 || rows[i - 1]!.group !== row.group ? <div className="palette-group">{row.group}</div> : null}
              <button
                type="button"
                role="option"
                aria-selected={i === highlight}
                data-row={i}
                tabIndex={-1}
                className={i === highlight ? 'palette-item hi' : 'palette-item'}
                onMouseEnter={() => setHighlight(i)}
                onClick={() => choose(row)}
              >
                <span>{row.label}</span>
                {row.sub ? <span className="muted">{row.sub}</span> : null}
              </button>
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
