// Substitutes of the current line (Alt+G, the chip "Generic"): the items of the same
// composition or generic with their stock; the one picked, once confirmed, goes through the
// picking steps and takes the line's place, key, quantity and discount.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { fetchAlternatives, type ItemAlternative } from '../../core/sales/sales';
import { Badge, ErrorState, Loading, Modal, ScheduleBadges, formatNumber, formatQty, useDialogs, useToast } from '../../kit';
import type { BillDraftLine } from './bill';
import { useBill, type SalesEntryViewProps } from './bill-context';
import { PickList, type PickListColumn } from './PickList';

/** An answer is reused this long. */
export const ALTERNATIVES_STALE_MS = 30_000;
export const NO_LINE_KEY = 'Add or select a line first to find alternatives.';
export const NO_LINE_CHIP = 'Add or select a line first.';
export const STRENGTH_WARNING = 'Warning: different strength / dosage form.';
export const ALTERNATIVES_HINT =
  '↑/↓ to move · Enter to substitute · Esc to close. Always verify substitutions with the pharmacist / prescription.';

const outOfStock = (row: ItemAlternative) => Number(row.stock ?? 0) <= 0;

const COLUMNS: readonly PickListColumn<ItemAlternative>[] = [
  {
    key: 'item',
    label: 'Item',
    render: (row) => (
      <>
        <b>{row.name}</b> <ScheduleBadges schedule={row.schedule} rx={row.prescription_required} />
        {row.same_strength === false ? (
          <Badge tone="orange" title="Strength / dosage differs from the original">
            different strength
          </Badge>
        ) : null}
      </>
    ),
  },
  // On a phone-wide dialog the composition and maker give way to stock and prices.
  { key: 'composition', label: 'Composition', className: 'se-alt-wide', render: (row) => row.composition || row.generic_name || '' },
  { key: 'manufacturer', label: 'Manufacturer', className: 'se-alt-wide', render: (row) => row.manufacturer_name ?? '' },
  { key: 'pack', label: 'Pack', render: (row) => row.pack_size ?? '' },
  {
    key: 'stock',
    label: 'Stock',
    className: 'num',
    render: (row) => <span className={outOfStock(row) ? 'neg' : undefined}>{formatQty(row.stock ?? 0)}</span>,
  },
  { key: 'mrp', label: 'MRP', className: 'num', render: (row) => formatNumber(row.mrp ?? 0) },
  { key: 'rate', label: 'Rate', className: 'num', render: (row) => formatNumber(row.sale_rate ?? 0) },
];

export function useAlternatives(): { viewProps: Pick<SalesEntryViewProps, 'onAlternatives'>; parts: ReactNode } {
  const handler = useRef<((from: 'key' | 'chip') => void) | null>(null);
  const viewProps = useMemo(() => ({ onAlternatives: (from: 'key' | 'chip') => handler.current?.(from) }), []);
  return { viewProps, parts: <AlternativesPart handler={handler} /> };
}

function AlternativesPart({ handler }: { handler: MutableRefObject<((from: 'key' | 'chip') => void) | null> }) {
  const { current, pickItem, requestFocus } = useBill();
  const dialogs = useDialogs();
  const toast = useToast();
  const [line, setLine] = useState<BillDraftLine | null>(null);

  handler.current = (from) => {
    if (!current) {
      toast.info(from === 'key' ? NO_LINE_KEY : NO_LINE_CHIP);
      return;
    }
    setLine(current);
  };

  const substitute = async (original: BillDraftLine, row: ItemAlternative) => {
    setLine(null);
    const ok = await dialogs.confirm(
      <>
        <p>{`Substitute ${original.name} with ${row.name}?`}</p>
        {row.same_strength === false ? <p className="neg">{STRENGTH_WARNING}</p> : null}
        <p className="muted small">Verify with the pharmacist / prescription before substituting.</p>
      </>,
      { title: 'Substitute medicine', confirmText: 'Substitute' },
    );
    if (ok) pickItem(row, original.key);
    else requestFocus({ key: original.key, col: 'qty' });
  };

  return (
    <AlternativesDialog
      line={line}
      onClose={() => {
        if (line) requestFocus({ key: line.key, col: 'qty' });
        setLine(null);
      }}
      onPick={(row) => line && void substitute(line, row)}
    />
  );
}

export interface AlternativesDialogProps {
  /** The line whose substitutes are shown; null: closed. */
  line: Pick<BillDraftLine, 'item_id' | 'name' | 'composition'> | null;
  onPick: (row: ItemAlternative) => void;
  onClose: () => void;
}

export function AlternativesDialog({ line, onPick, onClose }: AlternativesDialogProps) {
  const itemId = line?.item_id ?? 0;
  const query = useQuery({
    queryKey: [`/items/${itemId}/alternatives`],
    queryFn: () => fetchAlternatives(itemId),
    enabled: line !== null,
    staleTime: ALTERNATIVES_STALE_MS,
  });
  // The list takes the focus once it is there, so Enter picks its highlighted row.
  const open = line !== null;
  const loaded = query.data !== undefined;
  useEffect(() => {
    if (open && loaded) document.querySelector<HTMLElement>('.modal .pick-list[aria-label="Alternatives"]')?.focus();
  }, [open, loaded]);
  return (
    <Modal open={line !== null} onClose={onClose} size="xl" title={line ? `Alternatives for ${line.name}` : ''} initialFocus=".pick-list">
      {line?.composition ? <p className="small">{`Composition: ${line.composition}`}</p> : null}
      {query.isError ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : query.isPending ? (
        <Loading />
      ) : (
        <>
          <PickList
            label="Alternatives"
            rows={query.data}
            columns={COLUMNS}
            rowKey={(row) => row.id}
            onPick={onPick}
            rowClassName={(row) => (outOfStock(row) ? 'row-muted' : undefined)}
            emptyText="No alternatives found for this item."
          />
          <p className="small muted se-hint">{ALTERNATIVES_HINT}</p>
        </>
      )}
    </Modal>
  );
}
