// Items of the same generic or composition as one item, those of the same strength marked.
import type { ItemAlternative } from '../../core/sales/sales';
import { useList } from '../../core/data';
import { Badge, DataTable, Modal, ScheduleBadges, formatQty, type Column } from '../../kit';
import type { HistoryItem } from './ItemHistoryModal';

const outOfStock = (r: ItemAlternative) => Number(r.stock ?? 0) <= 0;

export const ALTERNATIVE_COLUMNS: Column<ItemAlternative>[] = [
  {
    key: 'name',
    label: 'Item',
    sortable: true,
    render: (r) => (
      <>
        {r.name} <ScheduleBadges schedule={r.schedule} rx={r.prescription_required} />
        {r.same_strength ? <Badge tone="green">same strength</Badge> : null}
      </>
    ),
    csv: (r) => r.name,
  },
  { key: 'composition', label: 'Composition' },
  { key: 'manufacturer_name', label: 'Manufacturer' },
  { key: 'pack_size', label: 'Pack' },
  { key: 'mrp', label: 'MRP', type: 'money', sortable: true },
  { key: 'sale_rate', label: 'Rate', type: 'money', sortable: true },
  { key: 'rack', label: 'Rack' },
  {
    key: 'stock',
    label: 'Stock',
    align: 'right',
    sortable: true,
    render: (r) => <span className={outOfStock(r) ? 'neg' : undefined}>{formatQty(r.stock)}</span>,
    csv: (r) => Number(r.stock ?? 0),
  },
];

export function AlternativesModal({ item, onClose }: { item: HistoryItem | null; onClose: () => void }) {
  const query = useList<{ data?: ItemAlternative[] }>(item ? `/items/${item.id}/alternatives` : null);
  if (!item) return null;
  return (
    <Modal open onClose={onClose} size="xl" title={`Alternatives - ${item.name ?? ''}`}>
      <p className="muted small">Same generic / composition. Items with the same strength and dosage form are marked.</p>
      <DataTable<ItemAlternative>
        columns={ALTERNATIVE_COLUMNS}
        rows={query.isPlaceholderData ? [] : (query.data?.data ?? [])}
        loading={query.isLoading}
        error={query.error ?? undefined}
        onRetry={() => void query.refetch()}
        localSearch
        maxHeight="55vh"
        exportName={`${item.name || 'item'}_alternatives`}
        emptyText="No alternatives found."
        rowClassName={(r) => (outOfStock(r) ? 'row-muted' : undefined)}
      />
    </Modal>
  );
}
