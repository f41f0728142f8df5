// Home Delivery: bills sent out with a delivery man, closed as delivered or returned, with
// the money he brings back; and the collections of a period per delivery man.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import {
  Badge,
  DataTable,
  DateRange,
  PageHeader,
  SubTabs,
  defaultDateRange,
  formatDateTime,
  formatNumber,
  pagedTableProps,
  useToast,
  type Column,
  type DateRangeValue,
} from '../../kit';
import { CollectDialog, SendDialog } from './HomeDeliveryDialogs';
import {
  billLabel,
  deliveryActions,
  reportColumns,
  reportRows,
  statusTone,
  statusWord,
  type Delivery,
  type ReportRow,
} from './delivery-rules';
import './home-delivery.css';

const two = (value: unknown) => (Number(value) || 0).toFixed(2);

function Report() {
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const query = useQuery<unknown>({
    queryKey: ['/deliveries/report', range],
    queryFn: async ({ signal }) =>
      (await apiClient.get<{ data: unknown }>('/deliveries/report', { params: { from: range.from, to: range.to }, signal })).data.data,
  });
  const rows = reportRows(query.data);
  return (
    <DataTable<ReportRow>
      tableId="hd-report"
      exportName="home-delivery-collection"
      columns={reportColumns(rows)}
      rows={rows}
      loading={query.isLoading}
      error={query.error ?? undefined}
      onRetry={() => void query.refetch()}
      toolbar={<DateRange value={range} onChange={setRange} />}
    />
  );
}

export default function HomeDeliveryScreen() {
  const { can } = useAuth();
  const toast = useToast();
  const client = useQueryClient();
  const mayManage = can('orders.manage');
  const [tab, setTab] = useState<'list' | 'report'>('list');
  const [status, setStatus] = useState('sent');
  const [sending, setSending] = useState(false);
  const [collecting, setCollecting] = useState<Delivery | null>(null);
  const extra = useMemo(() => (status ? { status } : {}), [status]);
  const paged = usePaged<Delivery>('/deliveries', extra, { per_page: 25 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [extra, setPage]);

  const close = async (row: Delivery, to: 'delivered' | 'returned') => {
    try {
      await apiClient.post(`/deliveries/${row.id}/status`, { status: to });
      void invalidatePrefixes(client, '/deliveries');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const columns = useMemo<Column<Delivery>[]>(
    () => [
      { key: 'sent_at', label: 'Sent', render: (d) => formatDateTime(d.sent_at), csv: (d) => formatDateTime(d.sent_at) },
      { key: 'bill', label: 'Bill No', render: (d) => billLabel(d.sale), csv: (d) => d.sale?.invoice_no ?? '' },
      { key: 'patient', label: 'Patient', render: (d) => d.sale?.customer_name ?? '', csv: (d) => d.sale?.customer_name ?? '' },
      { key: 'address', label: 'Address' },
      { key: 'phone', label: 'Phone' },
      { key: 'delivery_man', label: 'Delv Man' },
      { key: 'net', label: 'Bill', align: 'right', render: (d) => two(d.sale?.net_amount), csv: (d) => two(d.sale?.net_amount) },
      { key: 'due', label: 'To collect', align: 'right', render: (d) => two(d.sale?.balance_amount), csv: (d) => two(d.sale?.balance_amount) },
      { key: 'collected_amount', label: 'Collected', type: 'money', render: (d) => formatNumber(d.collected_amount), csv: (d) => two(d.collected_amount) },
      { key: 'status', label: 'Status', render: (d) => <Badge tone={statusTone(d.status)}>{statusWord(d.status)}</Badge>, csv: (d) => statusWord(d.status) },
      {
        key: 'actions',
        label: '',
        render: (d) => (
          <span className="hd-actions">
            {deliveryActions(d.status, mayManage).map((a) =>
              a === 'collect' ? (
                <button key={a} type="button" className="btn btn-sm" onClick={() => setCollecting(d)}>
                  Collect
                </button>
              ) : (
                <button key={a} type="button" className="btn btn-sm btn-ghost" onClick={() => void close(d, a)}>
                  {a === 'delivered' ? 'Delivered' : 'Returned'}
                </button>
              ),
            )}
          </span>
        ),
        csv: () => '',
      },
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [mayManage],
  );

  return (
    <div className="page home-delivery">
      <PageHeader
        title="Home Delivery"
        sub={
          <SubTabs
            value={tab}
            onChange={setTab}
            items={[
              { value: 'list', label: 'Bills sent for Home Delivery' },
              { value: 'report', label: 'Home Delivery - Collection Report' },
            ]}
          />
        }
        actions={
          tab === 'list' && mayManage ? (
            <button type="button" className="btn btn-primary" onClick={() => setSending(true)}>
              Send bill for delivery
            </button>
          ) : null
        }
      >
        {tab === 'list' ? (
          <select className="input" aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
            <option value="sent">Out for delivery</option>
            <option value="delivered">Delivered</option>
            <option value="returned">Returned</option>
            <option value="">All</option>
          </select>
        ) : null}
      </PageHeader>
      {tab === 'list' ? (
        <DataTable<Delivery>
          tableId="home-delivery"
          exportName="home-delivery"
          columns={columns}
          {...pagedTableProps(paged)}
          search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Search bill, patient, delivery man…' }}
        />
      ) : (
        <Report />
      )}
      {sending ? <SendDialog onClose={() => setSending(false)} /> : null}
      {collecting ? <CollectDialog delivery={collecting} onClose={() => setCollecting(null)} /> : null}
    </div>
  );
}
