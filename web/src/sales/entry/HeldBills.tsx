// Held bills on the billing screen: Hold (F12, Ctrl+H), the list "Retrieve held bill"
// (Ctrl+R) and the counters row. `useHeldBills` gives the screen its handler props and the
// parts that live inside the bill's context:
//
//   const held = useHeldBills();
//   <SalesEntryView {...held.viewProps}>{held.parts}</SalesEntryView>
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { Trash2 } from 'lucide-react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { ErrorState, Loading, Modal, formatDateTime, formatNumber, useDialogs, useKeyFor, useToast } from '../../kit';
import { initialBill, localToday, type BillDraft } from './bill';
import { useBill, type SalesEntryViewProps } from './bill-context';
import {
  HELD_BILLS_PATH,
  HELD_RESTORED,
  HELD_UNREADABLE,
  HOLD_FAILED,
  NOTHING_TO_HOLD,
  NOT_REMOVED,
  REPLACE_WITH_HELD,
  counterButtons,
  heldMessage,
  holdLabel,
  restoreHeldBill,
  type HeldBill,
} from './held-bills';
import { PickList, type PickListColumn } from './PickList';

interface HeldHandlers {
  hold: () => void;
  restore: (held: HeldBill) => void;
}

export type HeldViewProps = Required<Pick<SalesEntryViewProps, 'onHold' | 'onResume' | 'countersRow'>> &
  Pick<SalesEntryViewProps, 'holding'>;

export function useHeldBills(): { viewProps: HeldViewProps; parts: ReactNode } {
  const handlers = useRef<HeldHandlers | null>(null);
  const [holding, setHolding] = useState(false);
  const [listOpen, setListOpen] = useState(false);
  const viewProps = useMemo<HeldViewProps>(
    () => ({
      onHold: () => handlers.current?.hold(),
      onResume: () => setListOpen(true),
      holding,
      countersRow: (
        <HeldCounters onRestore={(held) => handlers.current?.restore(held)} onMore={() => setListOpen(true)} />
      ),
    }),
    [holding],
  );
  return {
    viewProps,
    parts: <HeldBillParts handlers={handlers} onHolding={setHolding} listOpen={listOpen} onListClose={() => setListOpen(false)} />,
  };
}

/** The held bills, read afresh whenever a counter row or the list shows them. */
function useHeldList(enabled = true) {
  return useList<{ data?: HeldBill[] }>(enabled ? HELD_BILLS_PATH : null, null, { staleTime: 0 });
}

/** "Counters:" with one button per held bill (the first ten) and "+{n} more". */
export function HeldCounters({ onRestore, onMore }: { onRestore: (held: HeldBill) => void; onMore: () => void }) {
  const list = useHeldList();
  const rows = Array.isArray(list.data?.data) ? list.data.data : [];
  if (rows.length === 0) return null;
  const { buttons, more } = counterButtons(rows);
  return (
    <div className="se-counters" role="group" aria-label="Held bills (counters)">
      <span className="small" aria-hidden>
        Counters:
      </span>
      {buttons.map((b) => (
        <button key={b.bill.id} type="button" className="chip" title={b.title} onClick={() => onRestore(b.bill)}>
          {b.text}
        </button>
      ))}
      {more > 0 ? (
        <button type="button" className="chip" onClick={onMore}>{`+${more} more`}</button>
      ) : null}
    </div>
  );
}

function HeldBillParts({
  handlers,
  onHolding,
  listOpen,
  onListClose,
}: {
  handlers: MutableRefObject<HeldHandlers | null>;
  onHolding: (busy: boolean) => void;
  listOpen: boolean;
  onListClose: () => void;
}) {
  const { bill, totals, startNew, loadBill, flagshipEnabled } = useBill();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const resumeKey = useKeyFor('resume');
  const busy = useRef(false);

  const hold = async () => {
    if (busy.current) return;
    if (bill.lines.length === 0) {
      toast.info(NOTHING_TO_HOLD);
      return;
    }
    if (bill.saved) {
      startNew();
      return;
    }
    busy.current = true;
    onHolding(true);
    try {
      const payload: BillDraft = { ...bill, prescription: bill.prescription ? { ...bill.prescription, url: null } : null };
      await apiClient.post(HELD_BILLS_PATH, { label: holdLabel(bill.customer_name, new Date()), payload, amount: totals.grandTotal });
      toast.success(heldMessage(bill.lines.length, resumeKey));
      void invalidatePrefixes(client, HELD_BILLS_PATH);
      startNew();
    } catch (error) {
      toast.error(errorMessage(error, HOLD_FAILED));
    } finally {
      busy.current = false;
      onHolding(false);
    }
  };

  const restore = async (held: HeldBill) => {
    onListClose();
    const restored = restoreHeldBill(held.payload, initialBill(), { today: localToday(), flagshipEnabled });
    if (!restored) {
      toast.error(HELD_UNREADABLE);
      return;
    }
    if (bill.lines.length > 0 && !bill.saved && !(await dialogs.confirm(REPLACE_WITH_HELD, { confirmText: 'Replace' }))) return;
    loadBill(restored);
    try {
      await apiClient.delete(`${HELD_BILLS_PATH}/${held.id}`);
      toast.success(HELD_RESTORED);
    } catch (error) {
      toast.error(NOT_REMOVED + errorMessage(error));
    }
    void invalidatePrefixes(client, HELD_BILLS_PATH);
  };

  handlers.current = { hold: () => void hold(), restore: (held) => void restore(held) };
  return <HeldList open={listOpen} onClose={onListClose} onRestore={(held) => void restore(held)} />;
}

/** "Retrieve held bill": the held bills with restore and discard. */
function HeldList({ open, onClose, onRestore }: { open: boolean; onClose: () => void; onRestore: (held: HeldBill) => void }) {
  const list = useHeldList(open);
  const dialogs = useDialogs();
  const toast = useToast();
  const client = useQueryClient();
  const [discarding, setDiscarding] = useState<number | null>(null);
  const data = list.data?.data;
  const rows = useMemo(() => (Array.isArray(data) ? data : []), [data]);

  const discard = useCallback(
    async (held: HeldBill) => {
      const name = held.label || String(held.id);
      if (!(await dialogs.confirm(`Discard held bill "${name}"?`, { danger: true, confirmText: 'Discard' }))) return;
      setDiscarding(held.id);
      try {
        await apiClient.delete(`${HELD_BILLS_PATH}/${held.id}`);
      } catch (error) {
        toast.error(errorMessage(error));
      } finally {
        setDiscarding(null);
        void invalidatePrefixes(client, HELD_BILLS_PATH);
      }
    },
    [client, dialogs, toast],
  );

  const columns = useMemo<PickListColumn<HeldBill>[]>(
    () => [
      { key: 'n', label: '#', render: (row) => rows.indexOf(row) + 1 },
      { key: 'label', label: 'Label', render: (row) => <b>{row.label || `Held #${row.id}`}</b> },
      {
        key: 'items',
        label: 'Items',
        render: (row) => {
          const lines = (row.payload as { lines?: unknown } | null)?.lines;
          return Array.isArray(lines) ? lines.length : 0;
        },
      },
      { key: 'amount', label: 'Amount', className: 'num', render: (row) => formatNumber(Number(row.amount) || 0) },
      { key: 'at', label: 'Held at', render: (row) => formatDateTime(row.created_at) },
      { key: 'user', label: 'User', render: (row) => row.user?.name ?? '' },
      {
        key: 'do',
        label: '',
        render: (row) => (
          <span className="se-held-actions">
            <button type="button" className="btn btn-sm" onClick={() => onRestore(row)}>
              Restore
            </button>
            <button
              type="button"
              className="btn btn-sm"
              title="Discard"
              aria-label="Discard"
              disabled={discarding === row.id}
              onClick={() => void discard(row)}
            >
              <Trash2 size={14} aria-hidden />
            </button>
          </span>
        ),
      },
    ],
    [rows, discarding, discard, onRestore],
  );

  return (
    <Modal open={open} onClose={onClose} title="Retrieve held bill" size="lg">
      {list.isError ? (
        <ErrorState error={list.error} onRetry={() => void list.refetch()} />
      ) : list.isPending ? (
        <Loading />
      ) : (
        <>
          <PickList
            rows={rows}
            columns={columns}
            rowKey={(row) => row.id}
            onPick={onRestore}
            clickToPick="double"
            label="Held bills"
            emptyText="No held bills."
          />
          <p className="small muted">↑/↓ to move · Enter to restore · Esc to close</p>
        </>
      )}
    </Modal>
  );
}
