import { Ban, KeyRound, ShieldCheck, UserPlus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { useAuth } from '../../core/session';
import { Badge, Combobox, DataTable, PageHeader, SubTabs, formatDateTime, pagedRowsProps, useDialogs, type Column } from '../../kit';
import { ADMIN_BASE, adminPost, useAdminAction, useOpenCompany } from '../api';
import { AddSuperAdminDialog } from './AddSuperAdminDialog';
import { ResetPasswordModal } from './ResetPasswordModal';
import { userActions, type ConsoleUser } from './people';
import './people.css';

type Tab = 'company' | 'super';
const TABS = [
  { value: 'company' as const, label: 'Company users' },
  { value: 'super' as const, label: 'Super admins' },
];

/** The users of every shop company, or the platform's super admins. */
export default function ConsoleUsers() {
  const { session } = useAuth();
  const viewerId = session?.user?.id;
  const openCompany = useOpenCompany();
  const { confirm } = useDialogs();
  const { run, busy } = useAdminAction();
  const [tab, setTab] = useState<Tab>('company');
  const [company, setCompany] = useState<{ id: number; name: string } | null>(null);
  const [resetting, setResetting] = useState<ConsoleUser | null>(null);
  const [adding, setAdding] = useState(false);
  const extra = useMemo(() => (tab === 'super' ? { super: 1 } : { company_id: company?.id }), [tab, company]);
  const paged = usePaged<ConsoleUser>(`${ADMIN_BASE}/users`, extra, { per_page: 50 });
  const superTab = tab === 'super';

  const setActive = async (row: ConsoleUser, active: boolean) => {
    if (!active) {
      const yes = await confirm(`Disable ${row.name}? They are logged out immediately.`, { danger: true, confirmText: 'Disable' });
      if (!yes) return;
    }
    await run(() => adminPost(`/users/${row.id}/active`, { is_active: active }), active ? 'User enabled' : 'User disabled');
  };

  const columns: Column<ConsoleUser>[] = [
    {
      key: 'name',
      label: 'Name',
      render: (row) => (
        <>
          {row.name}
          {row.is_super_admin ? (
            <>
              {' '}
              <Badge tone="purple">super admin</Badge>
            </>
          ) : null}
          {row.id === viewerId ? (
            <>
              {' '}
              <Badge tone="blue">you</Badge>
            </>
          ) : null}
        </>
      ),
      csv: (row) => row.name,
    },
    { key: 'email', label: 'Email' },
    { key: 'username', label: 'Username', className: 'mono' },
    { key: 'phone', label: 'Phone', hidden: true },
    ...(superTab
      ? []
      : [
          {
            key: 'company',
            label: 'Company',
            render: (row: ConsoleUser) =>
              row.company ? (
                <button type="button" className="link-btn" onClick={() => openCompany(row.company!)}>
                  {row.company.name}
                </button>
              ) : null,
            csv: (row: ConsoleUser) => row.company?.name ?? '',
          },
        ]),
    {
      key: 'is_active',
      label: 'Status',
      render: (row) => (row.is_active ? <Badge tone="green">active</Badge> : <Badge tone="red">disabled</Badge>),
      csv: (row) => (row.is_active ? 'active' : 'disabled'),
    },
    {
      key: 'last_login_at',
      label: 'Last login',
      render: (row) => (row.last_login_at ? formatDateTime(row.last_login_at) : ''),
      csv: (row) => row.last_login_at ?? '',
    },
    { key: 'last_login_ip', label: 'IP', className: 'mono', hidden: true },
    {
      key: 'actions',
      label: '',
      width: 70,
      align: 'right',
      csv: () => '',
      render: (row) => (
        <span className="row-actions">
          {userActions(row, viewerId).map((action) =>
            action === 'reset' ? (
              <button key={action} type="button" className="btn btn-sm" onClick={() => setResetting(row)}>
                <KeyRound size={13} aria-hidden="true" /> Reset password
              </button>
            ) : action === 'disable' ? (
              <button key={action} type="button" className="btn btn-sm btn-danger" disabled={busy} onClick={() => void setActive(row, false)}>
                <Ban size={13} aria-hidden="true" /> Disable
              </button>
            ) : (
              <button key={action} type="button" className="btn btn-sm" disabled={busy} onClick={() => void setActive(row, true)}>
                <ShieldCheck size={13} aria-hidden="true" /> Enable
              </button>
            ),
          )}
        </span>
      ),
    },
  ];

  return (
    <section className="page sa-users">
      <PageHeader
        title="Users"
        sub={
          <SubTabs<Tab>
            value={tab}
            items={TABS}
            onChange={(value) => {
              setTab(value);
              paged.setPage(1);
            }}
          />
        }
        actions={
          superTab ? (
            <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
              <UserPlus size={14} aria-hidden="true" /> Add super admin
            </button>
          ) : null
        }
      >
        {superTab ? null : (
          <Combobox<{ id: number; name: string }>
            className="sa-company-picker"
            path={`${ADMIN_BASE}/companies`}
            value={company?.id ?? null}
            valueLabel={company?.name ?? null}
            placeholder="All companies"
            aria-label="Company"
            allowClear
            onChange={(id, option) => {
              setCompany(id === null || !option ? null : { id: Number(id), name: option.label });
              paged.setPage(1);
            }}
          />
        )}
      </PageHeader>
      <DataTable<ConsoleUser>
        tableId={superTab ? 'sa-super-admins' : 'sa-users'}
        exportName={superTab ? 'super-admins' : 'users'}
        columns={columns}
        {...pagedRowsProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Name, email or username…' }}
        rowClassName={(row) => (row.is_active ? undefined : 'row-muted')}
        emptyText="No users."
      />
      {resetting ? <ResetPasswordModal user={resetting} onClose={() => setResetting(null)} /> : null}
      <AddSuperAdminDialog open={adding} onClose={() => setAdding(false)} />
    </section>
  );
}
