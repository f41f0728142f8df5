// "User-wise rights": one user's overrides on top of the rights their roles give.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty } from '../../core/workspace';
import { Kbd, PageHeader, useShortcut, useToast } from '../../kit';
import { PermissionGrid } from './PermissionGrid';
import { chipState, mayRetake, sameOverrides, toggleOverride, type Overrides, type Permission, type UserPermissions } from './rights';

const LEGEND = [
  ['role', 'from role'],
  ['granted', 'given to this user'],
  ['blocked', 'blocked for this user'],
  ['none', 'not allowed'],
] as const;

export function UserRights({ tabs, perms }: { tabs: ReactNode; perms: { data?: Permission[]; loading: boolean } }) {
  const users = useList<{ data: { id: number; name: string }[] }>('/users', { per_page: 200 });
  const [userId, setUserId] = useState<number | null>(null);
  const rights = useList<{ data: UserPermissions }>(userId === null ? null : `/users/${String(userId)}/permissions`);
  const { refresh } = useAuth();
  const toast = useToast();
  const [working, setWorking] = useState<Overrides>({});
  const [filter, setFilter] = useState('');
  const loaded = useMemo(() => rights.data?.data.overrides ?? {}, [rights.data]);
  const dirty = userId !== null && !sameOverrides(working, loaded);
  useDirty(dirty);

  // A background refetch keeps unsaved ticks; a new user or the view's own save retakes them.
  const taken = useRef<{ id: number | null; saved: boolean }>({ id: null, saved: false });
  useEffect(() => {
    if (!rights.data) return;
    const fresh = taken.current.id !== userId;
    if (mayRetake(fresh, taken.current.saved, dirty)) {
      setWorking(rights.data.data.overrides ?? {});
      taken.current = { id: userId, saved: false };
    }
    // Only a new answer retakes the copy, never an edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rights.data]);

  const save = async (force = false) => {
    if (userId === null || (!dirty && !force)) return;
    try {
      await apiClient.put(`/users/${String(userId)}/permissions`, { overrides: working });
      toast.success('User rights saved');
      taken.current.saved = true;
      await rights.refetch();
      await refresh().catch(() => undefined);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };
  useShortcut('save', () => void save(true), { enabled: userId !== null });
  const answer = rights.data?.data;

  return (
    <>
      <PageHeader title="Roles & Permissions" sub={tabs}>
        <button type="button" className="btn" disabled={!dirty} onClick={() => setWorking(loaded)}>
          Revert
        </button>
        <button type="button" className="btn btn-primary" disabled={!dirty} onClick={() => void save()}>
          Save <Kbd action="save" />
        </button>
      </PageHeader>
      <div className="roles-layout">
        <div className="card roles-list" role="listbox" aria-label="Users">
          {(users.data?.data ?? []).map((u) => (
            <button key={u.id} type="button" className="roles-item" role="option" aria-selected={u.id === userId} onClick={() => setUserId(u.id)}>
              {u.name}
            </button>
          ))}
        </div>
        <div>
          {userId === null ? (
            <p className="muted">
              Choose a user. Rights come from the user&apos;s role; tap a right to give it to this user only, or to block it for this user only.
            </p>
          ) : !answer || rights.isFetching && taken.current.id !== userId || perms.loading ? (
            <p className="muted">Loading permissions…</p>
          ) : (
            <>
              <div className="roles-editor-head">
                <b>{answer.user.name}</b>
                <span className="muted">role: {answer.roles.length ? answer.roles.join(', ') : '-'}</span>
                <input className="input grow" placeholder="Filter…" aria-label="Filter…" value={filter} onChange={(e) => setFilter(e.target.value)} />
              </div>
              <div className="perm-legend">
                {LEGEND.map(([state, text]) => (
                  <span key={state} className={`perm-chip perm-${state}`}>
                    {text}
                  </span>
                ))}
              </div>
              <PermissionGrid
                perms={perms.data ?? []}
                filter={filter}
                mode="user"
                userState={(k) => chipState(answer, working, k)}
                onToggle={(k) => setWorking((o) => toggleOverride(answer, o, k))}
              />
            </>
          )}
        </div>
      </div>
    </>
  );
}
