// A remote search picker for one record: a customer, a supplier, an account. With
// `onFreeText` it also takes a name that is not on file (a walk-in customer, a doctor).
import { X } from 'lucide-react';
import {
  forwardRef,
  useEffect,
  useId,
  useImperativeHandle,
  useRef,
  useState,
  type ForwardedRef,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactElement,
  type Ref,
} from 'react';
import { apiClient } from '../../core/http';
import { cls } from '../cls';
import { useDebounced } from '../hooks/use-debounced';
import { Spinner } from '../states/States';

export type ComboId = string | number;

export interface ComboOption<R = unknown> {
  id: ComboId;
  label: string;
  sub?: string;
  raw?: R;
}

export interface ComboboxProps<R = unknown> {
  value?: ComboId | null;
  valueLabel?: string | null;
  onChange?: (id: ComboId | null, option: ComboOption<R> | null) => void;
  /** GET path of the options, with {search, per_page: 15, ...params}. */
  path?: string;
  params?: Record<string, unknown>;
  /** Gives the options for a search text instead of the path. */
  fetcher?: (search: string) => Promise<ComboOption<R>[]>;
  toOption?: (row: R) => ComboOption<R>;
  placeholder?: string;
  disabled?: boolean;
  allowClear?: boolean;
  autoFocus?: boolean;
  className?: string;
  id?: string;
  debounceMs?: number;
  /** Free-text mode: a typed text that was not chosen from the list is handed here, trimmed. */
  onFreeText?: (text: string) => void;
  'aria-label'?: string;
}

export interface ComboboxHandle {
  focus: () => void;
}

const PER_PAGE = 15;
const BLUR_CLOSE_MS = 150;

function textOf(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** A server row as an option: label from name, label or id; sub from phone, code or sub. */
export function defaultOption<R>(row: R): ComboOption<R> {
  const r = (row ?? {}) as Record<string, unknown>;
  const label = textOf(r.name) || textOf(r.label) || textOf(r.id);
  const sub = textOf(r.phone) || textOf(r.code) || textOf(r.sub);
  return { id: r.id as ComboId, label, sub, raw: row };
}

function ComboboxInner<R>(
  {
    value,
    valueLabel,
    onChange,
    path,
    params,
    fetcher,
    toOption,
    placeholder,
    disabled,
    allowClear = true,
    autoFocus,
    className,
    id,
    debounceMs = 200,
    onFreeText,
    'aria-label': ariaLabel,
  }: ComboboxProps<R>,
  ref: ForwardedRef<ComboboxHandle>,
) {
  const listId = `combo-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const freeText = typeof onFreeText === 'function';
  const inputRef = useRef<HTMLInputElement>(null);
  const [label, setLabel] = useState(textOf(valueLabel));
  const [text, setText] = useState('');
  const [editing, setEditing] = useState(false);
  const [open, setOpen] = useState(false);
  const [options, setOptions] = useState<ComboOption<R>[]>([]);
  const [loading, setLoading] = useState(false);
  const [highlight, setHighlight] = useState(freeText ? -1 : 0);

  // Read at the moment a key, a timer or an answer needs them.
  const live = useRef({ text, editing, options, highlight, onChange, onFreeText, fetcher, toOption });
  live.current = { text, editing, options, highlight, onChange, onFreeText, fetcher, toOption };
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const seq = useRef(0);

  // The label follows the caller's, and empties when the caller empties the value.
  const [seen, setSeen] = useState({ valueLabel, value });
  if (seen.valueLabel !== valueLabel || seen.value !== value) {
    const emptied = seen.value !== value && (value === null || value === undefined || value === '');
    setSeen({ valueLabel, value });
    if (seen.valueLabel !== valueLabel || emptied) setLabel(textOf(valueLabel));
  }

  useImperativeHandle(ref, () => ({ focus: () => inputRef.current?.focus() }), []);

  const search = useDebounced(editing ? text : '', debounceMs);
  const paramsKey = JSON.stringify(params ?? {});

  useEffect(() => {
    if (!open) return;
    const mine = ++seq.current;
    const controller = new AbortController();
    setLoading(true);
    const { fetcher: fetchOptions, toOption: map } = live.current;
    const request: Promise<ComboOption<R>[]> = fetchOptions
      ? fetchOptions(search)
      : path
        ? apiClient
            .get<{ data?: R[] }>(path, {
              params: { search, per_page: PER_PAGE, ...(JSON.parse(paramsKey) as Record<string, unknown>) },
              signal: controller.signal,
            })
            .then(({ data }) => (Array.isArray(data?.data) ? data.data : []).map((row) => (map ?? defaultOption)(row)))
        : Promise.resolve([]);
    request
      .then(
        (found) => (Array.isArray(found) ? found : []),
        () => [] as ComboOption<R>[],
      )
      .then((found) => {
        if (mine !== seq.current) return;
        setOptions(found);
        setHighlight(live.current.onFreeText ? -1 : 0);
        setLoading(false);
      });
    return () => controller.abort();
  }, [open, search, path, paramsKey]);

  useEffect(
    () => () => {
      clearTimeout(blurTimer.current);
      seq.current++;
    },
    [],
  );

  function close() {
    seq.current++;
    setOpen(false);
    setLoading(false);
  }

  function choose(option: ComboOption<R> | null) {
    live.current.editing = false;
    setEditing(false);
    setText('');
    setLabel(option?.label ?? '');
    close();
    live.current.onChange?.(option ? option.id : null, option);
  }

  function handFreeText() {
    const typed = live.current.text.trim();
    live.current.editing = false;
    setEditing(false);
    setText('');
    setLabel(typed);
    close();
    live.current.onFreeText?.(typed);
  }

  function restoreLabel() {
    live.current.editing = false;
    setEditing(false);
    setText('');
    close();
  }

  function onKeyDown(event: ReactKeyboardEvent<HTMLInputElement>) {
    const count = options.length;
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        if (!open) setOpen(true);
        else setHighlight((h) => Math.max(Math.min(h + 1, count - 1), freeText ? -1 : 0));
        break;
      case 'ArrowUp':
        event.preventDefault();
        if (open) setHighlight((h) => Math.max(h - 1, freeText ? -1 : 0));
        break;
      case 'Enter': {
        if (event.nativeEvent.isComposing) return;
        const option = open && highlight >= 0 ? options[highlight] : undefined;
        if (option) {
          event.preventDefault();
          choose(option);
        } else if (freeText && editing) {
          event.preventDefault();
          handFreeText();
        }
        break;
      }
      case 'Tab': {
        const option = freeText && open && highlight >= 0 ? options[highlight] : undefined;
        if (option) choose(option); // the focus moves on by itself
        break;
      }
      case 'Escape':
        if (open) {
          event.preventDefault();
          event.stopPropagation();
          restoreLabel();
        }
        break;
      default:
        break;
    }
  }

  const shown = editing ? text : label;
  const hasValue = value !== null && value !== undefined && value !== '';
  const activeId = open && highlight >= 0 && highlight < options.length ? `${listId}-${highlight}` : undefined;

  return (
    <div className={cls('combo', className)}>
      <input
        ref={inputRef}
        id={id}
        className="input"
        type="text"
        role="combobox"
        aria-label={ariaLabel ?? placeholder}
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={activeId}
        autoComplete="off"
        placeholder={placeholder}
        disabled={disabled}
        autoFocus={autoFocus}
        value={shown}
        onChange={(e) => {
          live.current.editing = true;
          setText(e.target.value);
          setEditing(true);
          setOpen(true);
        }}
        onKeyDown={onKeyDown}
        onFocus={(e) => {
          clearTimeout(blurTimer.current);
          e.target.select();
        }}
        onClick={() => {
          if (!open && !disabled) setOpen(true);
        }}
        onBlur={() => {
          clearTimeout(blurTimer.current);
          blurTimer.current = setTimeout(() => {
            if (!live.current.editing) close();
            else if (live.current.onFreeText) handFreeText();
            else restoreLabel();
          }, BLUR_CLOSE_MS);
        }}
      />
      {open && loading ? (
        <span className="combo-spin">
          <Spinner size={13} />
        </span>
      ) : allowClear && hasValue && !disabled ? (
        <button
          type="button"
          className="icon-btn combo-clear"
          aria-label="Clear"
          title="Clear"
          tabIndex={-1}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => choose(null)}
        >
          <X size={13} />
        </button>
      ) : null}
      {open ? (
        <ul className="dropdown" id={listId} role="listbox">
          {options.map((option, index) => (
            <li
              key={`${String(option.id)}-${index}`}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === highlight}
              className={cls('dropdown-item', index === highlight && 'hi')}
              onMouseEnter={() => setHighlight(index)}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(option);
              }}
            >
              <span>{option.label}</span>
              {option.sub ? <span className="small muted"> {option.sub}</span> : null}
            </li>
          ))}
          {options.length === 0 && !loading ? <li className="dropdown-empty">No matches</li> : null}
        </ul>
      ) : null}
    </div>
  );
}

/** The remote picker; its handle offers `focus`. */
export const Combobox = forwardRef(ComboboxInner) as <R = unknown>(
  props: ComboboxProps<R> & { ref?: Ref<ComboboxHandle> },
) => ReactElement;
