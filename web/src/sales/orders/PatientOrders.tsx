// Patient orders, and in scroll mode the counter's order scroll: the orders with their
// statuses, the order form, and one order's detail.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  DataTable,
  Kbd,
  PageHeader,
  cls,
  formatDate,
  formatNumber,
  pagedTableProps,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import { OrderDetail } from './OrderDetail';
import { OrderForm } from './OrderForm';
import {
  OPEN_STATUSES,
  ORDER_STATUSES,
  ORDER_STATUS_TONES,
  orderListParams,
  pressStatus,
  toggleOverdue,
  type OrderSummary,
  type PatientOrder,
  type ScrollFilter,
} from './order-rules';
import './orders.css';

export const ORDER_COLUMNS: readonly Column<PatientOrder>[] = [
  { key: 'order_no', label: 'Order No', render: (o) => <strong>{o.order_no}</strong>, csv: (o) => o.order_no },
  { key: 'order_date', label: 'Date', render: (o) => formatDate(o.order_date), csv: (o) => formatDate(o.order_date) },
  { key: 'customer_name', label: 'Patient' },
  { key: 'customer_phone', label: 'Mobile' },
  {
    key: 'items',
    label: 'Items',
    render: (o) => o.items.map((i) => `${i.item_name} ×${i.quantity}`).join(', '),
    csv: (o) => o.items.map((i) => i.item_name).join('; '),
  },
  { key: 'expected_date', label: 'Expected', render: (o) => formatDate(o.expected_date), csv: (o) => formatDate(o.expected_date) },
  { key: 'advance_amount', label: 'Advance', type: 'money', render: (o) => formatNumber(o.advance_amount), csv: (o) => Number(o.advance_amount).toFixed(2) },
  { key: 'supplier', label: 'Supplier', render: (o) => o.supplier?.name ?? '', csv: (o) => o.supplier?.name ?? '' },
  {
    key: 'status',
    label: 'Status',
    render: (o) => <Badge tone={ORDER_STATUS_TONES[o.status] ?? 'gray'}>{o.status}</Badge>,
    csv: (o) => o.status,
  },
  { key: 'sale', label: 'Bill', render: (o) => o.sale?.bill_no ?? o.sale?.invoice_no ?? '', csv: (o) => o.sale?.bill_no ?? o.sale?.invoice_no ?? '' },
];

const SCROLL_BUTTONS = ['pending', 'ordered', 'arrived'] as const;

export function PatientOrders({ scroll = false }: { scroll?: boolean }) {
  const { can } = useAuth();
  const { params, active } = useTab();
  const toast = useToast();
  const mayManage = can('orders.manage');
  const [filter, setFilter] = useState<ScrollFilter>(() => ({
    status: scroll ? OPEN_STATUSES : typeof params.status === 'string' ? params.status : '',
    overdue: false,
  }));
  const [detail, setDetail] = useState<PatientOrder | null>(null);
  const [form, setForm] = useState<{ order: PatientOrder | null } | null>(null);

  const extra = useMemo(() => orderListParams(filter), [filter]);
  const paged = usePaged<PatientOrder>('/orders', extra, { per_page: 25 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [extra, setPage]);
  const summary = useQuery<OrderSummary>({
    queryKey: ['/orders/summary'],
    queryFn: async ({ signal }) => (await apiClient.get<{ data: OrderSummary }>('/orders/summary', { signal })).data.data,
    enabled: scroll,
  });

  useShortcut('new', () => setForm({ order: null }), { enabled: mayManage });

  const openRow = async (row: PatientOrder) => {
    try {
      const answer = await apiClient.get<{ data: PatientOrder }>(`/orders/${row.id}`);
      setDetail(answer.data.data);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const count = (status: 'pending' | 'ordered' | 'arrived' | 'delivered') => summary.data?.[status]?.count ?? 0;

  return (
    <div className="page patient-orders">
      <PageHeader
        title={scroll ? 'Order Scroll' : 'Patient Orders'}
        sub={`${paged.total} orders`}
        actions={
          mayManage ? (
            <button type="button" className="btn btn-primary" onClick={() => setForm({ order: null })}>
              New order <Kbd action="new" />
            </button>
          ) : null
        }
      >
        {scroll ? (
          <div className="order-scroll-buttons" role="group" aria-label="Status">
            {SCROLL_BUTTONS.map((status) => (
              <button
                key={status}
                type="button"
                className={cls('btn btn-sm', filter.status === status && 'btn-primary')}
                aria-pressed={filter.status === status}
                onClick={() => setFilter((f) => pressStatus(f, status))}
              >
                {status} ({count(status)})
              </button>
            ))}
            <button
              type="button"
              className={cls('btn btn-sm', filter.overdue && 'btn-danger')}
              aria-pressed={filter.overdue}
              onClick={() => setFilter(toggleOverdue)}
            >
              overdue ({summary.data?.overdue ?? 0})
            </button>
            <button
              type="button"
              className={cls('btn btn-sm', filter.status === 'delivered' && 'btn-primary')}
              aria-pressed={filter.status === 'delivered'}
              onClick={() => setFilter((f) => pressStatus(f, 'delivered'))}
            >
              delivered ({count('delivered')})
            </button>
          </div>
        ) : (
          <select
            className="input"
            aria-label="Status"
            value={filter.status}
            onChange={(e) => setFilter((f) => ({ ...f, status: e.target.value }))}
          >
            <option value="">All</option>
            <option value={OPEN_STATUSES}>Open</option>
            {ORDER_STATUSES.map((status) => (
              <option key={status} value={status}>
                {status}
              </option>
            ))}
          </select>
        )}
      </PageHeader>
      <DataTable<PatientOrder>
        tableId={scroll ? 'order-scroll' : 'patient-orders'}
        exportName={scroll ? 'order-scroll' : 'patient-orders'}
        columns={ORDER_COLUMNS}
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Search order no, patient, item…' }}
        rowClassName={(o) => (o.status === 'cancelled' ? 'row-muted' : undefined)}
        onRowOpen={(row) => void openRow(row)}
      />
      {detail && active ? (
        <OrderDetail
          order={detail}
          onClose={() => setDetail(null)}
          onEdit={(order) => {
            setDetail(null);
            setForm({ order });
          }}
        />
      ) : null}
      {form && active ? <OrderForm order={form.order} onClose={() => setForm(null)} /> : null}
    </div>
  );
}
