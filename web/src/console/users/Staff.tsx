import { UserPlus } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { useAuth } from '../../core/session';
import { Badge, DataTable, PageHeader, formatDateTime, type Column } from '../../kit';
import { ADMIN_BASE, adminPut, useAdminAction } from '../api';
import { AddStaffDialog } from './AddSuperAdminDialog';
import { roleLabel, roleOf, roleSummary, type PlatformRole, type StaffMember } from './people';
import './people.css';

interface StaffAnswer {
  data?: StaffMember[];
  roles?: PlatformRole[];
}

/** The platform staff with their roles, and what each role may do. */
export default function Staff() {
  const { session } = useAuth();
  const viewerId = session?.user?.id;
  const list = useList<StaffAnswer>(`${ADMIN_BASE}/super-admins`);
  const { run, busy } = useAdminAction();
  const [adding, setAdding] = useState(false);
  const rows = list.data?.data ?? [];
  const roles = list.data?.roles ?? [];

  const changeRole = (row: StaffMember, role: string) =>
    void run(() => adminPut(`/super-admins/${row.id}`, { platform_role: role }), 'Role changed');
  const flip = (row: StaffMember) =>
    void run(
      () => adminPut(`/super-admins/${row.id}`, { platform_role: roleOf(row), is_active: !row.is_active }),
      row.is_active ? 'Disabled' : 'Enabled',
    );

  const columns: Column<StaffMember>[] = [
    {
      key: 'name',
      label: 'Name',
      render: (row) => (
        <>
          {row.name}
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
    {
      key: 'platform_role',
      label: 'Role',
      render: (row) => (
        <select
          className="input input-sm"
          aria-label={`Role of ${row.name}`}
          value={roleOf(row)}
          disabled={busy}
          onChange={(e) => changeRole(row, e.target.value)}
        >
          {roles.some((r) => r.key === roleOf(row)) ? null : <option value={roleOf(row)}>{roleLabel(roles, row)}</option>}
          {roles.map((r) => (
            <option key={r.key} value={r.key}>
              {r.label}
            </option>
          ))}
        </select>
      ),
      csv: (row) => roleLabel(roles, row),
    },
    {
      key: 'is_active',
      label: 'Status',
      render: (row) => (
        <button
          type="button"
          className="link-btn"
          aria-label={`${row.is_active ? 'Disable' : 'Enable'} ${row.name}`}
          disabled={busy || row.id === viewerId}
          onClick={() => flip(row)}
        >
          {row.is_active ? <Badge tone="green">active</Badge> : <Badge tone="red">disabled</Badge>}
        </button>
      ),
      csv: (row) => (row.is_active ? 'active' : 'disabled'),
    },
    {
      key: 'last_login_at',
      label: 'Last login',
      render: (row) => (row.last_login_at ? formatDateTime(row.last_login_at) : ''),
      csv: (row) => row.last_login_at ?? '',
    },
  ];

  return (
    <section className="page sa-staff">
      <PageHeader
        title="Platform Staff & Roles"
        sub="Only the Super Admin (owner) can log in to a shop's account, manage staff and change platform settings."
        actions={
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            <UserPlus size={14} aria-hidden="true" /> Add staff
          </button>
        }
      />
      <DataTable<StaffMember>
        tableId="sa-staff"
        exportName="platform-staff"
        columns={columns}
        rows={rows}
        loading={list.isLoading}
        fetching={list.isFetching}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowClassName={(row) => (row.is_active ? undefined : 'row-muted')}
        emptyText="No staff."
      />
      <h3>What each role can do</h3>
      <div className="sa-roles">
        {roles.map((role) => (
          <div key={role.key} className="card">
            <strong>{role.label}</strong>
            <span className="muted">{roleSummary(role)}</span>
          </div>
        ))}
      </div>
      <AddStaffDialog open={adding} onClose={() => setAdding(false)} roles={roles} />
    </section>
  );
}
