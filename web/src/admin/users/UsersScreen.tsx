// "Users": the shop's accounts, their roles and their signed-in devices.
import { useQueryClient } from '@tanstack/react-query';
import { MonitorSmartphone, Pencil } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { invalidatePrefixes, useList, usePaged } from '../../core/data';
import { apiClient } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  Checkbox,
  DataTable,
  Kbd,
  LocalForm,
  PageHeader,
  firstError,
  formatDateTime,
  pagedTableProps,
  useShortcut,
  type Column,
  type FormField,
  type FormRecord,
} from '../../kit';
import { UserSessionsDialog } from './UserSessionsDialog';
import { NO_ROLE, refreshesSession, roleNames, userBody, type User } from './users';

const FIELDS: readonly FormField[] = [
  { key: 'name', label: 'Full name', required: true, span: 2 },
  { key: 'email', label: 'Email', type: 'email', required: true, span: 2 },
  { key: 'username', label: 'Username', hint: 'Letters, numbers, - and _ (optional login id)' },
  { key: 'phone', label: 'Phone', type: 'tel' },
  { key: 'branch_id', label: 'Home branch', type: 'lookup', lookup: { path: '/branches', labelFrom: 'branch' }, required: true },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  { key: 'password', label: 'Password', type: 'password', required: true, hint: 'Min 8 chars, letters and numbers', span: 2, onlyOnCreate: true },
  { key: 'password', label: 'New password', type: 'password', hint: 'Leave blank to keep the current password', span: 2, onlyOnEdit: true },
];

interface Role {
  id: number;
  name: string;
}

export default function UsersScreen() {
  const client = useQueryClient();
  const { session, refresh } = useAuth();
  const { params, nonce } = useTab();
  const paged = usePaged<User>('/users', { dir: 'asc' }, { per_page: 50 });
  const roles = useList<{ data: Role[] }>('/roles');
  const [form, setForm] = useState<{ record: User | null } | null>(null);
  const [ticked, setTicked] = useState<number[]>([]);
  const [current, setCurrent] = useState<User | null>(null);
  const [sessionsOf, setSessionsOf] = useState<User | null>(null);

  const openForm = (record: User | null) => {
    setTicked(record ? record.roles.map((r) => r.id) : []);
    setForm({ record });
  };
  useShortcut('new', () => openForm(null));
  useShortcut('newMaster', () => openForm(null));
  useShortcut('edit', () => (current ? openForm(current) : false));
  useShortcut('editAlt', () => (current ? openForm(current) : false));

  // Tab parameters: mode "new" opens an empty form; an id opens that user's form once loaded.
  const wantedId = params?.id !== undefined ? Number(params.id) : null;
  useEffect(() => {
    if (params?.mode === 'new') openForm(null);
  }, [params?.mode, nonce]);
  useEffect(() => {
    if (wantedId === null || !Number.isFinite(wantedId)) return;
    const row = paged.rows.find((u) => u.id === wantedId);
    if (row) openForm(row);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wantedId, nonce, paged.rows.length > 0]);

  const columns = useMemo<Column<User>[]>(
    () => [
      {
        key: 'name',
        label: 'Name',
        render: (u) => (
          <>
            {u.name} {u.is_super_admin ? <Badge tone="purple">super admin</Badge> : null}
          </>
        ),
        csv: (u) => u.name,
      },
      { key: 'email', label: 'Email' },
      { key: 'username', label: 'Username', render: (u) => <span className="mono">{u.username}</span>, csv: (u) => u.username ?? '' },
      { key: 'phone', label: 'Phone', hidden: true },
      { key: 'branch', label: 'Branch', render: (u) => u.branch?.name ?? '', csv: (u) => u.branch?.name ?? '' },
      { key: 'roles', label: 'Roles', render: (u) => roleNames(u), csv: (u) => roleNames(u, '; ') },
      {
        key: 'is_active',
        label: 'Status',
        render: (u) => (u.is_active ? <Badge tone="green">active</Badge> : <Badge tone="red">disabled</Badge>),
        csv: (u) => (u.is_active ? 'active' : 'disabled'),
      },
      { key: 'last_login_at', label: 'Last login', render: (u) => formatDateTime(u.last_login_at), csv: (u) => u.last_login_at ?? '' },
      {
        key: '_actions',
        label: '',
        width: 70,
        align: 'right',
        csv: () => '',
        render: (u) => (
          <>
            <button type="button" className="btn btn-sm btn-icon" title="Logged-in devices" aria-label="Logged-in devices" onClick={() => setSessionsOf(u)}>
              <MonitorSmartphone size={14} />
            </button>
            <button type="button" className="btn btn-sm btn-icon" title="Edit (F4)" aria-label="Edit (F4)" onClick={() => openForm(u)}>
              <Pencil size={14} />
            </button>
          </>
        ),
      },
    ],
    [],
  );

  const submit = async (values: FormRecord, isEdit: boolean) => {
    const made = userBody(values, ticked);
    if ('error' in made) throw new Error(made.error);
    const id = form?.record?.id;
    if (isEdit && id !== undefined) await apiClient.put(`/users/${String(id)}`, made.body);
    else await apiClient.post('/users', made.body);
    await invalidatePrefixes(client, '/users');
    if (refreshesSession(id, Number(session?.user.id))) await refresh().catch(() => undefined);
  };

  const table = pagedTableProps(paged);
  return (
    <div className="page">
      <PageHeader title="Users">
        <button type="button" className="btn btn-primary" onClick={() => openForm(null)}>
          New User <Kbd action="new" />
        </button>
      </PageHeader>
      <DataTable<User>
        {...table}
        search={table.search ? { ...table.search, placeholder: 'Search name or email…' } : undefined}
        columns={columns}
        tableId="users"
        exportName="Users"
        onRowSelect={setCurrent}
        onRowOpen={(u) => openForm(u)}
        rowClassName={(u) => (u.is_active ? undefined : 'row-muted')}
      />
      <LocalForm
        open={!!form}
        onClose={() => setForm(null)}
        title="User"
        fields={FIELDS}
        record={form?.record ? ({ ...form.record } as unknown as FormRecord) : null}
        onSubmit={submit}
        extraValid={() => (ticked.length === 0 ? NO_ROLE : null)}
        extra={(errors) => (
          <fieldset className="user-roles">
            <legend>
              Roles <span className="req">*</span>
            </legend>
            {roles.isLoading ? <p className="muted">Loading roles…</p> : null}
            {roles.error ? <p className="text-red">Could not load roles.</p> : null}
            {(roles.data?.data ?? []).map((r) => (
              <Checkbox
                key={r.id}
                label={r.name}
                checked={ticked.includes(r.id)}
                onChange={(on) => setTicked((t) => (on ? [...t, r.id] : t.filter((x) => x !== r.id)))}
              />
            ))}
            {firstError(errors.role_ids ?? errors['role_ids.0']) ? (
              <p className="field-error">{firstError(errors.role_ids ?? errors['role_ids.0'])}</p>
            ) : null}
          </fieldset>
        )}
      />
      <UserSessionsDialog user={sessionsOf} onClose={() => setSessionsOf(null)} />
    </div>
  );
}
