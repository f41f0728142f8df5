// The last sales or purchase lines of one item; opening a line opens its bill.
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { useTab } from '../../core/workspace';
import { DataTable, Kbd, Modal, SubTabs, useShortcut, type Column } from '../../kit';

export type HistoryType = 'sale' | 'purchase';

export interface HistoryItem {
  id: number;
  name?: string | null;
}

export interface ItemHistoryLine {
  date?: string | null;
  invoice_no?: string | null;
  entry_no?: string | null;
  party?: string | null;
  batch_no?: string | null;
  quantity?: number | null;
  free_qty?: number | null;
  rate?: number | null;
  mrp?: number | null;
  amount?: number | null;
  sale_id?: number | null;
  purchase_id?: number | null;
}

export function historyColumns(type: HistoryType): Column<ItemHistoryLine>[] {
  const sale = type === 'sale';
  return [
    { key: 'date', label: 'Date', type: 'date', sortable: true },
    {
      key: 'invoice_no',
      label: sale ? 'Bill no.' : 'Invoice no.',
      render: (r) => r.invoice_no || r.entry_no || '',
      csv: (r) => r.invoice_no || r.entry_no || '',
    },
    { key: 'party', label: sale ? 'Customer' : 'Supplier' },
    { key: 'batch_no', label: 'Batch' },
    { key: 'quantity', label: 'Qty', type: 'qty' },
    { key: 'free_qty', label: 'Free', type: 'qty' },
    { key: 'rate', label: 'Rate', type: 'money' },
    { key: 'mrp', label: 'MRP', type: 'money' },
    { key: 'amount', label: 'Amount', type: 'money' },
  ];
}

function TypeKeys({ onType }: { onType: (type: HistoryType) => void }) {
  useShortcut('salesHistory', () => onType('sale'));
  useShortcut('purchaseHistory', () => onType('purchase'));
  return null;
}

export interface ItemHistoryModalProps {
  item: HistoryItem | null;
  type: HistoryType;
  onClose: () => void;
}

export function ItemHistoryModal({ item, type, onClose }: ItemHistoryModalProps) {
  const { open } = useTab();
  const [shown, setShown] = useState<HistoryType>(type);
  // Opened again for another item or type: start on the type asked for.
  useEffect(() => setShown(type), [item, type]);
  const query = useList<{ data?: ItemHistoryLine[] }>(item ? `/items/${item.id}/history` : null, { type: shown });
  const stale = query.isPlaceholderData;
  const rows = stale ? [] : (query.data?.data ?? []);
  if (!item) return null;
  const name = item.name || 'item';
  return (
    <Modal open onClose={onClose} size="xl" title={`${shown === 'sale' ? 'Sales' : 'Purchase'} history - ${item.name ?? ''}`}>
      <TypeKeys onType={setShown} />
      <SubTabs<HistoryType>
        value={shown}
        onChange={setShown}
        items={[
          {
            value: 'sale',
            label: (
              <>
                Sales <Kbd action="salesHistory" />
              </>
            ),
          },
          {
            value: 'purchase',
            label: (
              <>
                Purchases <Kbd action="purchaseHistory" />
              </>
            ),
          },
        ]}
      />
      <p className="muted small">Last 50 lines. Enter / double-click opens the bill.</p>
      <DataTable<ItemHistoryLine>
        columns={historyColumns(shown)}
        rows={rows}
        rowKey={(r, i) => `${r.sale_id ?? r.purchase_id ?? ''}-${i}`}
        loading={query.isLoading || (stale && query.isFetching)}
        error={query.error ?? undefined}
        onRetry={() => void query.refetch()}
        localSearch
        maxHeight="55vh"
        exportName={`${name}_${shown}_history`}
        emptyText={`No ${shown} history for this item.`}
        onRowOpen={(line) => {
          if (line.sale_id) open('sales-history', { saleId: line.sale_id });
          else if (line.purchase_id) open('purchase-history', { purchaseId: line.purchase_id });
          else return;
          onClose();
        }}
      />
    </Modal>
  );
}
