// "Kit bill - choose a kit": the active kits, searched by name; choosing one reads its bill
// lines and hands them to the bill.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Loading, Modal, useDebounced, useToast } from '../../kit';
import type { BillLinesAnswer } from './offers';
import './offers.css';

export const NO_KITS_TEXT = 'No kits yet - create them in Masters ▸ Kit Master.';

export interface KitRow {
  id: number;
  code?: string | null;
  name: string;
  items_count?: number | string | null;
}

export interface KitChooserProps {
  open: boolean;
  onClose: () => void;
  /** The chosen kit's lines; the caller closes the dialog (without `onClose`). */
  onLines: (answer: BillLinesAnswer) => void;
}

export function KitChooser(props: KitChooserProps) {
  return props.open ? <KitChooserDialog {...props} /> : null;
}

function KitChooserDialog({ onClose, onLines }: KitChooserProps) {
  const toast = useToast();
  const [text, setText] = useState('');
  const search = useDebounced(text, 200);
  const list = useList<{ data?: KitRow[] }>('/kits', { search, per_page: 100, active: 1 });
  const rows = !list.isError && Array.isArray(list.data?.data) ? list.data.data : [];
  const busy = useRef(false);
  const [working, setWorking] = useState(false);
  // Enter pressed for this text: the first kit is taken once the list for it is in.
  const [enterFor, setEnterFor] = useState<string | null>(null);
  const settled = search === text && !list.isPlaceholderData && !list.isFetching;

  const choose = useCallback(
    async (kit: KitRow) => {
      if (busy.current) return;
      busy.current = true;
      setWorking(true);
      try {
        const { data } = await apiClient.get<{ data: BillLinesAnswer }>(`/kits/${kit.id}/bill-lines`);
        onLines({ lines: data?.data?.lines ?? [], lookup: data?.data?.lookup ?? [] });
      } catch (error) {
        toast.error(errorMessage(error));
      } finally {
        busy.current = false;
        setWorking(false);
      }
    },
    [onLines, toast],
  );

  const first = rows[0];
  useEffect(() => {
    if (enterFor === null || enterFor !== text || !settled) return;
    setEnterFor(null);
    if (first) void choose(first);
  }, [enterFor, text, settled, first, choose]);

  return (
    <Modal open onClose={onClose} title="Kit bill - choose a kit" size="md" initialFocus="[data-kit-search]">
      <input
        className="input"
        data-kit-search=""
        aria-label="Search kit"
        placeholder="Search kit…"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          // Enter takes the first kit of the list for the typed text.
          setEnterFor(text);
        }}
      />
      {list.isLoading ? (
        <Loading />
      ) : rows.length === 0 ? (
        <p className="muted">{NO_KITS_TEXT}</p>
      ) : (
        <ul className="kit-choices" aria-label="Kits">
          {rows.map((kit) => (
            <li key={kit.id}>
              <button type="button" className="kit-choice" disabled={working} onClick={() => void choose(kit)}>
                <span className="mono">{kit.code ?? ''}</span>
                <b>{kit.name}</b>
                <span className="muted">{`${kit.items_count ?? 0} items`}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
