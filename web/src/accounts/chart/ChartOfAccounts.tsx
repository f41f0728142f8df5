// The chart of accounts: every account of the shop by type, with its opening balance, and a
// form for a new one. Accounts are not edited or deleted here.
import { BookText, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { ACCOUNT_TYPES, type Account } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  Checkbox,
  DataTable,
  Kbd,
  LedgerBalance,
  PageHeader,
  RecordForm,
  SubTabs,
  humanize,
  labelOptions,
  round2,
  toNumber,
  useShortcut,
  type BadgeTone,
  type Column,
  type FormField,
} from '../../kit';
import { chartWarning, groupName, inactive } from './chart';

export const ACCOUNT_TYPE_TONES: Readonly<Record<string, BadgeTone>> = {
  asset: 'blue',
  liability: 'orange',
  equity: 'purple',
  income: 'green',
  expense: 'red',
};

export const ACCOUNT_FIELDS: FormField[] = [
  { key: 'code', label: 'Code', required: true },
  { key: 'name', label: 'Account name', required: true, span: 3 },
  { key: 'type', label: 'Type', type: 'select', options: labelOptions(ACCOUNT_TYPES), default: 'expense', required: true },
  { key: 'parent_id', label: 'Parent (group)', type: 'lookup', lookup: { path: '/accounts' }, span: 2 },
  { key: 'opening_balance', label: 'Opening balance', type: 'money', default: 0, hint: '+ve = Dr, −ve = Cr' },
  { key: 'is_group', label: 'Group account', type: 'checkbox' },
];

type TypeTab = 'all' | (typeof ACCOUNT_TYPES)[number];

const yesNo = (flag: unknown) => (flag ? 'Yes' : 'No');

interface ChartBody {
  data?: Account[];
  total?: number;
  last_page?: number;
}

export default function ChartOfAccounts() {
  const { can } = useAuth();
  const tab = useTab();
  const [typeTab, setTypeTab] = useState<TypeTab>('all');
  const [search, setSearch] = useState('');
  const [parties, setParties] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const canCreate = can('accounts.voucher');

  const params = useMemo(
    () => ({ type: typeTab === 'all' ? null : typeTab, search, per_page: 500, include_parties: parties ? 1 : null }),
    [typeTab, search, parties],
  );
  const query = useList<ChartBody>('/accounts', params);
  const rows = useMemo(() => (Array.isArray(query.data?.data) ? query.data.data : []), [query.data]);
  const byId = useMemo(() => new Map(rows.map((a) => [a.id, a])), [rows]);
  const warning = chartWarning(query.data);
  const total = query.data?.total;

  const openLedger = (account: Account) => {
    if (account.is_group) return;
    tab.open('ledger', { accountId: account.id, accountName: account.name });
  };

  useShortcut('new', () => {
    if (!canCreate) return false;
    setFormOpen(true);
  });

  const columns: Column<Account>[] = [
    { key: 'code', label: 'Code', sortable: true, className: 'mono', width: 110 },
    { key: 'name', label: 'Name', sortable: true, render: (a) => (a.is_group ? <strong>{a.name}</strong> : a.name) },
    {
      key: 'type',
      label: 'Type',
      sortable: true,
      render: (a) => <Badge tone={ACCOUNT_TYPE_TONES[a.type] ?? 'gray'}>{humanize(a.type)}</Badge>,
      csv: (a) => a.type,
    },
    { key: 'parent', label: 'Group', render: (a) => groupName(a, byId), csv: (a) => groupName(a, byId, true) },
    { key: 'party_type', label: 'Party', render: (a) => humanize(a.party_type), csv: (a) => humanize(a.party_type) },
    { key: 'system_key', label: 'System', hidden: true, className: 'mono' },
    {
      key: 'opening_balance',
      label: 'Opening',
      align: 'right',
      sortable: true,
      render: (a) => <LedgerBalance value={a.opening_balance} />,
      csv: (a) => round2(toNumber(a.opening_balance)),
    },
    { key: 'is_group', label: 'Group?', render: (a) => (a.is_group ? 'Yes' : ''), csv: (a) => yesNo(a.is_group) },
    {
      key: 'is_active',
      label: 'Active',
      render: (a) => (inactive(a) ? <Badge tone="gray">inactive</Badge> : null),
      csv: (a) => yesNo(!inactive(a)),
    },
    {
      key: 'ledger',
      label: '',
      csv: () => '',
      width: 44,
      render: (a) =>
        a.is_group ? null : (
          <button type="button" className="icon-btn" title="Ledger (F5)" aria-label="Ledger (F5)" onClick={() => openLedger(a)}>
            <BookText size={14} />
          </button>
        ),
    },
  ];

  return (
    <div className="page accounts-chart">
      <PageHeader
        title="Chart of Accounts"
        sub={typeof total === 'number' ? `${total} accounts` : undefined}
        actions={
          canCreate ? (
            <button type="button" className="btn btn-primary" title="New account (Ctrl+N)" onClick={() => setFormOpen(true)}>
              <Plus size={14} /> New account <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <SubTabs<TypeTab>
        value={typeTab}
        onChange={setTypeTab}
        items={[{ value: 'all', label: 'All' }, ...ACCOUNT_TYPES.map((t) => ({ value: t, label: humanize(t) }))]}
      />
      {warning ? (
        <div className="alert alert-warn" role="alert">
          {warning}
        </div>
      ) : null}
      <DataTable<Account>
        tableId="accounts"
        exportName="Chart_of_accounts"
        columns={columns}
        rows={rows}
        loading={query.isLoading}
        fetching={query.isFetching}
        error={query.error ?? undefined}
        onRetry={() => void query.refetch()}
        search={{ value: search, onChange: setSearch, placeholder: 'Search code / name…' }}
        toolbar={<Checkbox label="Include party ledgers" checked={parties} onChange={setParties} />}
        rowClassName={(a) => (a.is_group ? 'row-group' : inactive(a) ? 'row-muted' : undefined)}
        onRowOpen={openLedger}
      />
      <RecordForm
        open={formOpen}
        onClose={() => setFormOpen(false)}
        path="/accounts"
        fields={ACCOUNT_FIELDS}
        title="Account"
        size="md"
      />
    </div>
  );
}
