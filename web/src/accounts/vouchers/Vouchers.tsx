// The voucher list: every voucher of a period, of every type, each opened with its lines.
import { Eye, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { VOUCHER_TYPES, type Voucher } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  DataTable,
  DateRange,
  Kbd,
  PageHeader,
  defaultDateRange,
  humanize,
  pagedTableProps,
  useShortcut,
  type Column,
  type DateRangeValue,
} from '../../kit';
import { VoucherDetail } from './VoucherDetail';
import { entryParamsForFilter } from '../voucher-entry/voucher-entry';
import './vouchers.css';

export default function Vouchers() {
  const { can } = useAuth();
  const tab = useTab();
  const [type, setType] = useState('');
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const [viewing, setViewing] = useState<number | null>(null);
  const extra = useMemo(() => ({ type: type || null, from: range.from, to: range.to }), [type, range]);
  const paged = usePaged<Voucher>('/vouchers', extra);
  const { setPage } = paged;
  const canEnter = can('accounts.voucher');

  const newVoucher = () => {
    if (!canEnter) return false;
    tab.open('voucher-entry', entryParamsForFilter(type), { newInstance: true });
  };
  useShortcut('new', newVoucher);

  const columns: Column<Voucher>[] = [
    { key: 'entry_date', label: 'Date', type: 'date', width: 96 },
    { key: 'voucher_no', label: 'Voucher no.', className: 'mono', width: 130 },
    { key: 'voucher_type', label: 'Type', render: (v) => humanize(v.voucher_type), csv: (v) => v.voucher_type },
    { key: 'narration', label: 'Narration', className: 'voucher-narration', render: (v) => <span title={v.narration ?? undefined}>{v.narration ?? ''}</span> },
    { key: 'total', label: 'Total', type: 'money' },
    {
      key: 'status',
      label: 'Status',
      render: (v) => (v.is_reversed ? <Badge tone="red">reversed</Badge> : null),
      csv: (v) => (v.is_reversed ? 'Reversed' : ''),
    },
    {
      key: 'view',
      label: '',
      width: 44,
      csv: () => '',
      render: (v) => (
        <button type="button" className="icon-btn" title="View (Enter)" aria-label="View (Enter)" onClick={() => setViewing(v.id)}>
          <Eye size={14} />
        </button>
      ),
    },
  ];

  return (
    <div className="page vouchers">
      <PageHeader
        title="Vouchers"
        actions={
          canEnter ? (
            <button type="button" className="btn btn-primary" title="New voucher (Ctrl+N)" onClick={() => newVoucher()}>
              <Plus size={14} /> New voucher <Kbd action="new" />
            </button>
          ) : null
        }
      >
        <select
          className="input input-sm"
          aria-label="Type"
          value={type}
          onChange={(e) => {
            setType(e.target.value);
            setPage(1);
          }}
        >
          <option value="">All types</option>
          {VOUCHER_TYPES.map((t) => (
            <option key={t} value={t}>
              {humanize(t)}
            </option>
          ))}
        </select>
        <DateRange
          value={range}
          onChange={(next) => {
            setRange(next);
            setPage(1);
          }}
        />
      </PageHeader>
      <DataTable<Voucher>
        {...pagedTableProps(paged)}
        sort={undefined}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Search voucher no. / narration…' }}
        tableId="vouchers"
        exportName={`Vouchers_${range.from}_${range.to}`}
        columns={columns}
        rowClassName={(v) => (v.is_reversed ? 'row-muted' : undefined)}
        onRowOpen={(v) => setViewing(v.id)}
      />
      {viewing !== null ? <VoucherDetail id={viewing} onClose={() => setViewing(null)} /> : null}
    </div>
  );
}
