// "Role-wise rights": edit a role's name and rights; the "*" role stays as it is.
import { Lock } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty } from '../../core/workspace';
import { ErrorState, Kbd, Loading, PageHeader, useDialogs, useShortcut, useToast } from '../../kit';
import { PermissionGrid } from './PermissionGrid';
import { isAllRole, mayRetake, roleDirty, type Permission, type Role } from './rights';

export function RoleRights({ tabs, perms }: { tabs: ReactNode; perms: { data?: Permission[]; error?: unknown; loading: boolean; retry: () => void } }) {
  const roles = useList<{ data: Role[] }>('/roles');
  const client = useQueryClient();
  const { refresh } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const [selected, setSelected] = useState<number | null>(null);
  const [name, setName] = useState('');
  const [rights, setRights] = useState<ReadonlySet<string>>(new Set());
  const [filter, setFilter] = useState('');
  const [saving, setSaving] = useState(false);
  const list = useMemo(() => roles.data?.data ?? [], [roles.data]);
  const role = list.find((r) => r.id === selected) ?? null;
  const all = isAllRole(role);
  const dirty = roleDirty(role, { name, rights });
  useDirty(dirty);

  // The working copy follows the role on a new selection, after a save, or while nothing is unsaved.
  const taken = useRef<{ id: number | null; saved: boolean }>({ id: null, saved: false });
  useEffect(() => {
    if (selected === null && list.length) setSelected(list[0].id);
  }, [list, selected]);
  useEffect(() => {
    if (!role) return;
    const fresh = taken.current.id !== role.id;
    if (mayRetake(fresh, taken.current.saved, roleDirty(role, { name, rights }))) {
      setName(role.name);
      setRights(new Set(role.permissions));
      taken.current = { id: role.id, saved: false };
    }
    // Only a new answer or selection retakes the copy, never an edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [role]);

  const choose = async (id: number) => {
    if (id === selected) return;
    if (dirty && !(await dialogs.confirm('Discard unsaved permission changes?', { danger: true, confirmText: 'Discard' }))) return;
    setSelected(id);
  };
  const toggle = (key: string) =>
    setRights((r) => {
      const next = new Set(r);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const group = (keys: string[], on: boolean) =>
    setRights((r) => {
      const next = new Set(r);
      for (const k of keys) {
        if (on) next.add(k);
        else next.delete(k);
      }
      return next;
    });
  const revert = () => {
    if (!role) return;
    setName(role.name);
    setRights(new Set(role.permissions));
  };
  const create = async () => {
    const typed = await dialogs.prompt('Name for the new role', { label: 'Role name', required: true, confirmText: 'Create' });
    if (!typed?.trim()) return;
    try {
      const { data } = await apiClient.post<{ data: { id: number } }>('/roles', { name: typed.trim(), permissions: [] });
      await roles.refetch();
      setSelected(data.data.id);
      toast.success('Role created - now tick its permissions');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };
  const save = async () => {
    if (!role || !dirty || saving) return;
    setSaving(true);
    try {
      await apiClient.put(`/roles/${String(role.id)}`, { name: name.trim(), permissions: [...rights] });
      toast.success('Role saved');
      taken.current.saved = true;
      await invalidatePrefixes(client, '/roles');
      await refresh().catch(() => undefined);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  useShortcut('new', () => void create());
  useShortcut('save', () => void save());

  const header = (
    <PageHeader title="Roles & Permissions" sub={tabs}>
      <button type="button" className="btn" onClick={() => void create()}>
        New role <Kbd action="new" />
      </button>
      <button type="button" className="btn" disabled={!dirty} onClick={revert}>
        Revert
      </button>
      <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={() => void save()}>
        {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
      </button>
    </PageHeader>
  );
  if (roles.error) return (<>{header}<ErrorState error={roles.error} onRetry={() => void roles.refetch()} /></>);
  return (
    <>
      {header}
      <div className="roles-layout">
        <div className="card roles-list" role="listbox" aria-label="Roles">
          {roles.isLoading ? <Loading /> : null}
          {!roles.isLoading && list.length === 0 ? <p className="muted">No roles yet.</p> : null}
          {list.map((r) => (
            <button key={r.id} type="button" className="roles-item" role="option" aria-selected={r.id === selected} onClick={() => void choose(r.id)}>
              {r.is_system ? <Lock size={12} aria-label="built-in" /> : null} {r.name}{' '}
              {r.users_count !== undefined ? <span className="muted small">{r.users_count} users</span> : null}
            </button>
          ))}
        </div>
        <div>
          {!role ? (
            <p className="muted">Select a role.</p>
          ) : (
            <>
              <div className="roles-editor-head">
                <label className="field">
                  <span className="field-label">Role name</span>
                  <input className="input" maxLength={60} value={name} disabled={all} onChange={(e) => setName(e.target.value)} />
                </label>
                <input className="input grow" placeholder="Filter permissions…" aria-label="Filter permissions…" value={filter} onChange={(e) => setFilter(e.target.value)} />
                <span className="muted">
                  {all ? 'All permissions' : `${String(rights.size)} of ${String(perms.data?.length ?? 0)} granted`}
                </span>
              </div>
              {role.is_system ? (
                <p className="muted small">
                  <Lock size={12} aria-hidden /> Built-in role.{' '}
                  {all
                    ? 'Company Admin always has every permission and cannot be edited.'
                    : 'You can adjust it, but the server may refuse some changes.'}
                </p>
              ) : null}
              {perms.loading ? (
                <p className="muted">Loading permissions…</p>
              ) : perms.error ? (
                <ErrorState error={perms.error} onRetry={perms.retry} />
              ) : (
                <PermissionGrid
                  perms={perms.data ?? []}
                  filter={filter}
                  mode="role"
                  isOn={(k) => all || rights.has(k)}
                  onToggle={toggle}
                  onGroup={group}
                  disabled={all}
                />
              )}
            </>
          )}
        </div>
      </div>
    </>
  );
}
