import { ExternalLink, Plus } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import type { Tenant } from '../../core/records';
import { useTab } from '../../core/workspace';
import { Badge, DataTable, Kbd, PageHeader, formatDate, formatDateTime, pagedRowsProps, useShortcut, type Column } from '../../kit';
import { ADMIN_BASE, useOpenCompany } from '../api';
import { NewCompanyWizard } from './NewCompanyWizard';

export const STATUS_CHIPS: readonly { label: string; value: string }[] = [
  { label: 'All', value: '' },
  { label: 'Active', value: 'active' },
  { label: 'Suspended', value: 'suspended' },
  { label: 'Deleted', value: 'deleted' },
];

function contact(row: Tenant, joiner: string): string {
  return [row.phone, row.email].filter(Boolean).join(joiner);
}

/** Every hosted company, filtered by status and searched; a row opens the company's tab. */
export default function Companies() {
  const { params, nonce } = useTab();
  const openCompany = useOpenCompany();
  const [status, setStatus] = useState('');
  const [wizard, setWizard] = useState(false);
  useShortcut('new', () => {
    setWizard(true);
    return true;
  });
  const extra = useMemo(() => ({ status }), [status]);
  const paged = usePaged<Tenant>(`${ADMIN_BASE}/companies`, extra, { per_page: 50 });
  const { setSearch, setPage } = paged;

  // Tab parameters are read again each time the tab is opened with them.
  useEffect(() => {
    if (typeof params.status === 'string') setStatus(params.status);
    if (typeof params.search === 'string') setSearch(params.search);
    if (params.mode === 'new') setWizard(true);
    setPage(1);
  }, [params, nonce, setSearch, setPage]);

  const columns: Column<Tenant>[] = [
    {
      key: 'name',
      label: 'Company',
      render: (row) => (
        <>
          <button type="button" className="link-btn" onClick={() => openCompany(row)}>
            {row.name}
          </button>{' '}
          {row.deleted_at ? <Badge tone="red">deleted</Badge> : null}
          {row.is_demo ? <Badge tone="purple">demo</Badge> : null}
        </>
      ),
      csv: (row) => row.name,
    },
    { key: 'code', label: 'Code', className: 'mono' },
    { key: 'users_count', label: 'Users', type: 'number', width: 60 },
    { key: 'contact', label: 'Phone / email', render: (row) => contact(row, ' · '), csv: (row) => contact(row, ' / ') },
    { key: 'gstin', label: 'GSTIN', className: 'mono', hidden: true },
    { key: 'city', label: 'City', hidden: true },
    {
      key: 'last_activity_at',
      label: 'Last activity',
      render: (row) => (row.last_activity_at ? formatDateTime(row.last_activity_at) : ''),
      csv: (row) => row.last_activity_at ?? '',
    },
    { key: 'created_at', label: 'Created', render: (row) => formatDate(row.created_at), csv: (row) => (row.created_at ?? '').slice(0, 10) },
    {
      key: 'open',
      label: '',
      width: 30,
      render: (row) => (
        <button type="button" className="icon-btn" title="Open (Enter)" aria-label={`Open ${row.name}`} onClick={() => openCompany(row)}>
          <ExternalLink size={14} aria-hidden="true" />
        </button>
      ),
      csv: () => '',
    },
  ];

  return (
    <section className="page sa-companies">
      <PageHeader
        title="Companies"
        sub={`${paged.total.toLocaleString('en-IN')} matching`}
        actions={
          <button type="button" className="btn btn-primary" onClick={() => setWizard(true)}>
            <Plus size={14} aria-hidden="true" /> New company <Kbd k="Ctrl+N" />
          </button>
        }
      />
      <div className="sa-chips" role="group" aria-label="Status filter">
        {STATUS_CHIPS.map((chip) => (
          <button
            key={chip.value}
            type="button"
            className={status === chip.value ? 'chip on' : 'chip'}
            aria-pressed={status === chip.value}
            onClick={() => {
              setStatus(chip.value);
              setPage(1);
            }}
          >
            {chip.label}
          </button>
        ))}
      </div>
      <DataTable<Tenant>
        tableId="sa-companies"
        exportName="companies"
        columns={columns}
        {...pagedRowsProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Name, code, GSTIN, phone, email…' }}
        onRowOpen={openCompany}
        rowClassName={(row) => (row.deleted_at ? 'row-muted' : undefined)}
        emptyText="No companies match."
      />
      <NewCompanyWizard open={wizard} onClose={() => setWizard(false)} />
    </section>
  );
}
