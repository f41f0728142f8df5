import { Ban, KeyRound, LogIn, ShieldCheck } from 'lucide-react';
import { useState } from 'react';
import { Badge, DataTable, formatDateTime, useDialogs, type Column } from '../../kit';
import { adminPost, useAdminAction } from '../api';
import { ResetPasswordModal } from '../users/ResetPasswordModal';
import { userLoginAs, type CompanyUser } from './company-detail';

/** The company's users: reset password, disable or enable, and support login as one of them. */
export function CompanyUsersTab({
  companyName,
  users,
  fullAccess,
  onLoginAs,
}: {
  companyName: string;
  users: CompanyUser[];
  fullAccess: boolean;
  onLoginAs: (user: CompanyUser) => void;
}) {
  const dialogs = useDialogs();
  const { run, busy } = useAdminAction();
  const [resetting, setResetting] = useState<CompanyUser | null>(null);

  const flip = async (user: CompanyUser) => {
    if (user.is_active) {
      const yes = await dialogs.confirm(`Disable ${user.name}? They are logged out immediately.`, { danger: true, confirmText: 'Disable' });
      if (!yes) return;
    }
    await run(() => adminPost(`/users/${user.id}/active`, { is_active: !user.is_active }), user.is_active ? 'User disabled' : 'User enabled');
  };

  const columns: Column<CompanyUser>[] = [
    { key: 'name', label: 'Name' },
    { key: 'email', label: 'Email' },
    { key: 'username', label: 'Username', className: 'mono' },
    { key: 'phone', label: 'Phone', hidden: true },
    {
      key: 'roles',
      label: 'Roles',
      render: (u) => (u.roles ?? []).map((r) => r.name).join(', '),
      csv: (u) => (u.roles ?? []).map((r) => r.name).join('; '),
    },
    {
      key: 'is_active',
      label: 'Status',
      render: (u) => (u.is_active ? <Badge tone="green">active</Badge> : <Badge tone="red">disabled</Badge>),
      csv: (u) => (u.is_active ? 'active' : 'disabled'),
    },
    {
      key: 'last_login_at',
      label: 'Last login',
      render: (u) => (u.last_login_at ? formatDateTime(u.last_login_at) : ''),
      csv: (u) => u.last_login_at ?? '',
    },
    { key: 'last_login_ip', label: 'IP', className: 'mono', hidden: true },
    {
      key: 'actions',
      label: '',
      width: 96,
      align: 'right',
      csv: () => '',
      render: (u) => (
        <span className="row-actions">
          <button type="button" className="icon-btn" title="Reset password" aria-label={`Reset password of ${u.name}`} onClick={() => setResetting(u)}>
            <KeyRound size={14} aria-hidden="true" />
          </button>
          {u.is_active ? (
            <button type="button" className="icon-btn danger" title="Disable" aria-label={`Disable ${u.name}`} disabled={busy} onClick={() => void flip(u)}>
              <Ban size={14} aria-hidden="true" />
            </button>
          ) : (
            <button type="button" className="icon-btn" title="Enable" aria-label={`Enable ${u.name}`} disabled={busy} onClick={() => void flip(u)}>
              <ShieldCheck size={14} aria-hidden="true" />
            </button>
          )}
          {userLoginAs(u, fullAccess) ? (
            <button type="button" className="icon-btn" title="Login as this user" aria-label={`Login as ${u.name}`} onClick={() => onLoginAs(u)}>
              <LogIn size={14} aria-hidden="true" />
            </button>
          ) : null}
        </span>
      ),
    },
  ];

  return (
    <>
      <DataTable<CompanyUser>
        tableId="sa-co-users"
        exportName={`${companyName}-users`}
        columns={columns}
        rows={users}
        rowClassName={(u) => (u.is_active ? undefined : 'row-muted')}
        emptyText="No users."
      />
      {resetting ? <ResetPasswordModal user={resetting} onClose={() => setResetting(null)} /> : null}
    </>
  );
}
