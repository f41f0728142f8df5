// Short Book: medicines to re-order, noted at the counter or here; chosen entries become
// draft purchase orders or are closed.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { reorderQty } from '../../core/sales/short-book';
import { useAuth } from '../../core/session';
import {
  Badge,
  Combobox,
  DataTable,
  ItemSearch,
  PageHeader,
  formatDateTime,
  pagedTableProps,
  useToast,
  type Column,
  type ComboId,
  type ItemSearchHandle,
} from '../../kit';
import { STATUS_CHOICES, addedText, statusText, toggled, type ShortBookEntry } from './short-book-rules';
import './short-book.css';

export default function ShortBookScreen() {
  const { can } = useAuth();
  const toast = useToast();
  const client = useQueryClient();
  const [status, setStatus] = useState('open');
  const [quantity, setQuantity] = useState('1');
  const [supplier, setSupplier] = useState<{ id: ComboId | null; label: string }>({ id: null, label: '' });
  const [selection, setSelection] = useState<Set<number>>(() => new Set());
  const [busy, setBusy] = useState(false);
  const search = useRef<ItemSearchHandle>(null);

  const extra = useMemo(() => (status ? { status } : {}), [status]);
  const paged = usePaged<ShortBookEntry>('/short-book', extra, { per_page: 100 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [extra, setPage]);
  const refresh = () => invalidatePrefixes(client, '/short-book');

  const add = async (itemId: number) => {
    try {
      const answer = await apiClient.post<{ merged?: boolean }>('/short-book', {
        item_id: itemId,
        quantity: reorderQty(quantity),
        supplier_id: supplier.id === null ? null : Number(supplier.id),
        source: 'manual',
      });
      toast.success(addedText(answer.data?.merged === true));
      search.current?.clear();
      void refresh();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const act = async (path: string, body: Record<string, unknown>, done: string) => {
    if (busy) return;
    setBusy(true);
    try {
      await apiClient.post(path, body);
      if (done) toast.success(done);
      setSelection(new Set());
      void refresh();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (entry: ShortBookEntry) => {
    try {
      await apiClient.delete(`/short-book/${entry.id}`);
      void refresh();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const columns = useMemo<Column<ShortBookEntry>[]>(
    () => [
      {
        key: 'select',
        label: 'Select',
        render: (e) => (
          <input
            type="checkbox"
            aria-label={`Select ${e.item_name}`}
            checked={selection.has(e.id)}
            onChange={() => setSelection((s) => toggled(s, e.id))}
          />
        ),
        csv: () => '',
      },
      {
        key: 'item_name',
        label: 'Item',
        render: (e) => (
          <>
            {e.item_name}
            {e.item_id === null ? <span className="muted"> (not in master)</span> : null}
          </>
        ),
        csv: (e) => e.item_name,
      },
      { key: 'quantity', label: 'Qty', type: 'number' },
      { key: 'supplier', label: 'Supplier', render: (e) => e.supplier?.name ?? '', csv: (e) => e.supplier?.name ?? '' },
      { key: 'note', label: 'Note' },
      {
        key: 'source',
        label: 'From',
        render: (e) => <Badge tone={e.source === 'sales' ? 'blue' : 'gray'}>{e.source}</Badge>,
        csv: (e) => e.source,
      },
      { key: 'added_by', label: 'By', render: (e) => e.added_by?.name ?? '', csv: (e) => e.added_by?.name ?? '' },
      { key: 'created_at', label: 'Added', render: (e) => formatDateTime(e.created_at), csv: (e) => formatDateTime(e.created_at) },
      { key: 'status', label: 'Status', render: statusText, csv: statusText },
      {
        key: 'actions',
        label: '',
        render: (e) =>
          e.status === 'open' ? (
            <button type="button" className="btn btn-sm btn-ghost" onClick={() => void remove(e)}>
              Delete
            </button>
          ) : null,
        csv: () => '',
      },
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [selection],
  );

  const ids = [...selection];
  return (
    <div className="page short-book">
      <PageHeader
        title="Short Book"
        sub={`${paged.total} entries`}
        actions={
          ids.length ? (
            <>
              {can('purchase_orders.manage') ? (
                <button
                  type="button"
                  className="btn btn-primary"
                  disabled={busy}
                  onClick={() => void act('/short-book/purchase-orders', { ids }, 'Draft purchase order(s) created')}
                >
                  Create PO ({ids.length})
                </button>
              ) : null}
              <button type="button" className="btn" disabled={busy} onClick={() => void act('/short-book/status', { ids, status: 'closed' }, '')}>
                Close selected
              </button>
            </>
          ) : null
        }
      >
        <select className="input" aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
          {STATUS_CHOICES.map((c) => (
            <option key={c.label} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </PageHeader>
      <div className="short-book-add">
        <ItemSearch ref={search} placeholder="Add item to short book…" showRate={false} onPick={(item) => void add(Number(item.id))} />
        <input className="input num" aria-label="Quantity" value={quantity} onChange={(e) => setQuantity(e.target.value)} />
        <Combobox<{ id: ComboId; name: string }>
          path="/suppliers"
          placeholder="Supplier (optional)"
          aria-label="Supplier"
          allowClear
          value={supplier.id}
          valueLabel={supplier.label}
          onChange={(id, option) => setSupplier({ id, label: option?.label ?? '' })}
        />
      </div>
      <DataTable<ShortBookEntry>
        tableId="short-book"
        exportName="short-book"
        columns={columns}
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Search item / note…' }}
        onRowOpen={(e) => setSelection((s) => toggled(s, e.id))}
      />
    </div>
  );
}
