// Purchase orders: the branch's orders by status and supplier, a new order, and the detail.
import { useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { PO_STATUSES, type Id, type PurchaseOrder } from '../../core/records';
import { useAuth } from '../../core/session';
import {
  Combobox,
  DataTable,
  Kbd,
  PageHeader,
  StatusBadge,
  pagedTableProps,
  useShortcut,
  type Column,
} from '../../kit';
import { NewOrderDialog } from './NewOrderDialog';
import { OrderDetail } from './OrderDetail';
import './purchase-orders.css';

export const NO_RIGHT_TEXT = 'You do not have permission to manage purchase orders.';

const COLUMNS: Column<PurchaseOrder>[] = [
  { key: 'po_no', label: 'PO no', sortable: true, render: (o) => <b>{o.po_no}</b>, csv: (o) => o.po_no },
  { key: 'po_date', label: 'PO date', type: 'date', sortable: true },
  { key: 'supplier', label: 'Supplier', render: (o) => o.supplier?.name ?? '', csv: (o) => o.supplier?.name ?? '' },
  { key: 'expected_date', label: 'Expected', type: 'date', sortable: true },
  { key: 'items_count', label: 'Lines', type: 'number', render: (o) => String(o.items_count ?? 0), csv: (o) => o.items_count ?? 0 },
  { key: 'status', label: 'Status', render: (o) => <StatusBadge status={o.status} />, csv: (o) => o.status },
  { key: 'total', label: 'Total', type: 'money', sortable: true },
];

/** The page's rows of the chosen supplier only, whatever the server answered. */
export function rowsOfSupplier(rows: readonly PurchaseOrder[], supplierId: Id | null): PurchaseOrder[] {
  return supplierId == null ? [...rows] : rows.filter((o) => Number(o.supplier_id) === Number(supplierId));
}

function OrdersList() {
  const [status, setStatus] = useState('');
  const [supplierId, setSupplierId] = useState<Id | null>(null);
  const [supplierLabel, setSupplierLabel] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [openId, setOpenId] = useState<Id | null>(null);
  const extra = useMemo(() => ({ status: status || null, supplier_id: supplierId }), [status, supplierId]);
  const paged = usePaged<PurchaseOrder>('/purchase-orders', extra, { sort: 'id', dir: 'desc' });
  const { setPage } = paged;
  useShortcut('new', () => setCreating(true));

  return (
    <div className="page purchase-orders">
      <PageHeader
        title="Purchase Orders"
        actions={
          <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
            New PO <Kbd action="new" />
          </button>
        }
      >
        <div className="po-filters">
          <select
            className="input"
            aria-label="Status"
            value={status}
            onChange={(e) => {
              setStatus(e.target.value);
              setPage(1);
            }}
          >
            <option value="">All statuses</option>
            {PO_STATUSES.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
          <div className="supplier-filter">
            <Combobox
              path="/suppliers"
              aria-label="Supplier"
              placeholder="All suppliers"
              value={supplierId}
              valueLabel={supplierLabel}
              onChange={(id, option) => {
                setSupplierId(id == null ? null : Number(id));
                setSupplierLabel(option?.label ?? null);
                setPage(1);
              }}
            />
          </div>
        </div>
      </PageHeader>
      <DataTable<PurchaseOrder>
        {...pagedTableProps(paged)}
        rows={rowsOfSupplier(paged.rows, supplierId)}
        tableId="purchase-orders"
        exportName="purchase-orders"
        columns={COLUMNS}
        rowKey={(o) => o.id}
        rowClassName={(o) => (o.status === 'cancelled' ? 'row-muted' : undefined)}
        emptyText={supplierId != null ? 'No purchase orders for this supplier on this page.' : 'No purchase orders yet.'}
        onRowOpen={(o) => setOpenId(o.id)}
      />
      {creating ? (
        <NewOrderDialog
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            setOpenId(id);
          }}
        />
      ) : null}
      {openId != null ? <OrderDetail key={openId} id={openId} onClose={() => setOpenId(null)} /> : null}
    </div>
  );
}

export default function PurchaseOrdersScreen() {
  const { can } = useAuth();
  if (!can('purchase_orders.manage')) {
    return (
      <div className="page purchase-orders">
        <div className="alert alert-warn">{NO_RIGHT_TEXT}</div>
      </div>
    );
  }
  return <OrdersList />;
}
