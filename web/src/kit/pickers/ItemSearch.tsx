// The one item picker: finds a medicine by name, composition, code, barcode or batch, typed or
// scanned. A scanner types the code and presses Enter at once, before the typing pause is
// over; Enter then searches straight away and picks an exact match without showing the list.
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useImperativeHandle,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
} from 'react';
import { apiClient, errorMessage } from '../../core/http';
import type { CatalogHit, ItemLookupHit } from '../../core/records';
import { ScheduleBadges, Badge } from '../badges/Badge';
import { cls } from '../cls';
import { formatNumber, formatQty, toNumber } from '../format/format';
import { Spinner } from '../states/States';
import { ADOPT_FAILED_TEXT, adoptCatalogItem, catalogLookupHit, isCatalogHit, isExactHit } from './catalog';

export interface ItemPickInfo {
  /** The text as it was typed. */
  query: string;
  /** True when the pick matched by code, barcode, batch number or batch barcode. */
  exact: boolean;
}

export interface ItemSearchProps {
  onPick: (item: ItemLookupHit, info: ItemPickInfo) => void;
  placeholder?: string;
  autoFocus?: boolean;
  showRate?: boolean;
  limit?: number;
  className?: string;
  debounceMs?: number;
  /** Extra query parameters of the lookup (e.g. include_empty: 1). */
  params?: Record<string, unknown>;
}

export interface ItemSearchHandle {
  /** Focuses the box and selects its text. */
  focus: () => void;
  /** Empties the text and the list and closes it. */
  clear: () => void;
}

export const ITEM_SEARCH_PLACEHOLDER = 'Search item (name / composition / barcode)…';
export const LOOKUP_FAILED_TEXT = 'Lookup failed';
const CATALOG_TITLE = 'From the Quillmere catalogue - added to your shop when you pick it';
const BLUR_CLOSE_MS = 150;

interface LookupBody {
  data?: ItemLookupHit[];
  catalog?: CatalogHit[];
}

/** The lookup answer as one list: the shop's items, then the catalogue's medicines. */
export function lookupRows(body: LookupBody | null | undefined): ItemLookupHit[] {
  const items = Array.isArray(body?.data) ? body.data : [];
  const catalog = Array.isArray(body?.catalog) ? body.catalog.map(catalogLookupHit) : [];
  return [...items.map((hit) => ({ ...hit, batches: Array.isArray(hit.batches) ? hit.batches : [] })), ...catalog];
}

export const ItemSearch = forwardRef<ItemSearchHandle, ItemSearchProps>(function ItemSearch(
  {
    onPick,
    placeholder = ITEM_SEARCH_PLACEHOLDER,
    autoFocus,
    showRate = true,
    limit = 15,
    className,
    debounceMs = 150,
    params,
  },
  ref,
) {
  const listId = `item-search-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [rows, setRows] = useState<ItemLookupHit[]>([]);
  /** The trimmed text whose answer the list shows; null when it shows none. */
  const [shownFor, setShownFor] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [busy, setBusy] = useState(false);
  const [adopting, setAdopting] = useState(false);
  /** A failed search (the list then has no rows). */
  const [error, setError] = useState<string | null>(null);
  /** A failed adoption of a catalogue medicine (the rows stay). */
  const [adoptError, setAdoptError] = useState<string | null>(null);

  // Only the latest search's answer counts; every search, clear and pick moves the number on.
  const seq = useRef(0);
  const inFlight = useRef<AbortController | null>(null);
  const debounceTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const adoptingRef = useRef(false);
  const paramsRef = useRef(params);
  paramsRef.current = params;
  const onPickRef = useRef(onPick);
  onPickRef.current = onPick;

  /** Drops whatever search is pending or running. */
  const forgetSearches = useCallback(() => {
    clearTimeout(debounceTimer.current);
    debounceTimer.current = undefined;
    seq.current++;
    inFlight.current?.abort();
    inFlight.current = null;
  }, []);

  const resetList = useCallback(() => {
    forgetSearches();
    setRows([]);
    setShownFor(null);
    setHighlight(0);
    setBusy(false);
    setError(null);
    setAdoptError(null);
  }, [forgetSearches]);

  /** Runs one search; answers its rows, or null when it failed or a newer search overtook it. */
  const search = useCallback(
    async (q: string): Promise<ItemLookupHit[] | null> => {
      forgetSearches();
      const mine = seq.current;
      const controller = new AbortController();
      inFlight.current = controller;
      setBusy(true);
      setError(null);
      setAdoptError(null);
      try {
        const { data } = await apiClient.get<LookupBody>('/items/lookup', {
          params: { ...(paramsRef.current ?? {}), q, limit },
          signal: controller.signal,
        });
        if (mine !== seq.current) return null;
        const found = lookupRows(data);
        setRows(found);
        setShownFor(q);
        setHighlight(0);
        return found;
      } catch (failure) {
        if (mine !== seq.current) return null;
        setRows([]);
        setShownFor(q);
        setError(errorMessage(failure, LOOKUP_FAILED_TEXT));
        return null;
      } finally {
        if (mine === seq.current) {
          setBusy(false);
          inFlight.current = null;
        }
      }
    },
    [forgetSearches, limit],
  );

  const clear = useCallback(() => {
    resetList();
    setText('');
    setOpen(false);
  }, [resetList]);

  useImperativeHandle(
    ref,
    () => ({
      focus: () => {
        inputRef.current?.focus();
        inputRef.current?.select();
      },
      clear,
    }),
    [clear],
  );

  useEffect(
    () => () => {
      clearTimeout(blurTimer.current);
      clearTimeout(debounceTimer.current);
      seq.current++;
      inFlight.current?.abort();
    },
    [],
  );

  useEffect(() => {
    if (!open) return;
    const row = listRef.current?.querySelector<HTMLElement>(`[data-row="${highlight}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight, open]);

  const typed = text.trim();
  const showEmpty = shownFor !== null && shownFor === typed && !busy && !error && rows.length === 0;
  const problem = error ?? adoptError;
  const showList = open && typed !== '' && (rows.length > 0 || !!problem || showEmpty);

  async function pick(hit: ItemLookupHit, exact: boolean) {
    if (adoptingRef.current) return;
    const query = text;
    let item = hit;
    if (isCatalogHit(hit)) {
      adoptingRef.current = true;
      setAdopting(true);
      setAdoptError(null);
      try {
        const adopted = await adoptCatalogItem(hit.catalog_id as number);
        // The new shop item, with the lookup members it does not carry (a new item has no stock).
        item = { ...hit, ...adopted, batches: [], stock: 0 } as ItemLookupHit;
      } catch (failure) {
        setAdoptError(errorMessage(failure, ADOPT_FAILED_TEXT));
        setOpen(true);
        return;
      } finally {
        adoptingRef.current = false;
        setAdopting(false);
      }
    }
    clear();
    onPickRef.current(item, { query, exact });
  }

  function onChange(value: string) {
    setText(value);
    setOpen(true);
    clearTimeout(debounceTimer.current);
    const q = value.trim();
    if (!q) {
      resetList();
      return;
    }
    debounceTimer.current = setTimeout(() => {
      debounceTimer.current = undefined;
      void search(q);
    }, debounceMs);
  }

  async function onEnter() {
    const q = text.trim();
    if (!q) return;
    if (open && shownFor === q && !error) {
      const hit = rows[highlight] ?? rows[0];
      if (hit) void pick(hit, isExactHit(hit, q));
      return;
    }
    const found = await search(q);
    if (found === null) {
      setOpen(true);
      return;
    }
    const first = found[0];
    if (first && isExactHit(first, q)) void pick(first, true);
    else setOpen(true);
  }

  function onKeyDown(event: ReactKeyboardEvent<HTMLInputElement>) {
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        if (!open) setOpen(true);
        else setHighlight((h) => Math.min(h + 1, Math.max(rows.length - 1, 0)));
        break;
      case 'ArrowUp':
        event.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        break;
      case 'Enter':
        if (event.nativeEvent.isComposing) return;
        event.preventDefault();
        void onEnter();
        break;
      case 'Escape':
        if (showList) {
          event.preventDefault();
          event.stopPropagation();
          setOpen(false);
        }
        break;
      default:
        break;
    }
  }

  return (
    <div className={cls('item-search', className)}>
      <input
        ref={inputRef}
        className="input"
        type="text"
        role="combobox"
        aria-label={placeholder}
        aria-expanded={showList}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-busy={busy || adopting}
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        autoFocus={autoFocus}
        value={text}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        onFocus={() => {
          clearTimeout(blurTimer.current);
          if (text.trim()) setOpen(true);
        }}
        onBlur={() => {
          clearTimeout(blurTimer.current);
          blurTimer.current = setTimeout(() => setOpen(false), BLUR_CLOSE_MS);
        }}
      />
      {busy || adopting ? (
        <span className="combo-spin">
          <Spinner size={13} />
        </span>
      ) : null}
      {showList ? (
        <div className="item-search-list" id={listId} ref={listRef}>
          {problem ? (
            <div className="dropdown-empty neg" role="alert">
              {problem}
            </div>
          ) : null}
          {showEmpty ? <div className="dropdown-empty">{`No items match “${shownFor}”.`}</div> : null}
          {rows.length > 0 ? (
            <table className="table table-plain" role="grid" aria-label="Items found">
              <thead>
                <tr>
                  <th>Item</th>
                  <th>Composition</th>
                  <th>Pack</th>
                  <th className="num">Stock</th>
                  <th className="num">MRP</th>
                  {showRate ? <th className="num">Rate</th> : null}
                  <th>Rack</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((hit, index) => {
                  const catalog = isCatalogHit(hit);
                  const stock = toNumber(hit.stock);
                  return (
                    <tr
                      key={`${hit.id}-${index}`}
                      data-row={index}
                      aria-selected={index === highlight}
                      className={cls('clickable', index === highlight && 'hi', catalog ? 'row-catalog' : stock <= 0 && 'row-muted')}
                      onMouseEnter={() => setHighlight(index)}
                      onMouseDown={(event) => {
                        // Picks before the box loses the focus, so the closing list cannot swallow it.
                        event.preventDefault();
                        void pick(hit, isExactHit(hit, typed));
                      }}
                    >
                      <td>
                        <b>{hit.name}</b> <ScheduleBadges schedule={hit.schedule} rx={hit.prescription_required} />
                        {catalog ? (
                          <>
                            {' '}
                            <Badge tone="blue" title={CATALOG_TITLE}>
                              Catalogue
                            </Badge>
                          </>
                        ) : null}
                        {hit.manufacturer_name ? <div className="small muted">{hit.manufacturer_name}</div> : null}
                      </td>
                      <td>{hit.composition || hit.generic_name || ''}</td>
                      <td>{hit.pack_size ?? ''}</td>
                      <td className={cls('num', stock <= 0 && 'neg')}>{formatQty(hit.stock)}</td>
                      <td className="num">{formatNumber(hit.mrp)}</td>
                      {showRate ? <td className="num">{formatNumber(hit.sale_rate)}</td> : null}
                      <td>{hit.rack ?? ''}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          ) : null}
        </div>
      ) : null}
    </div>
  );
});
