// "Roles & Permissions": role-wise rights and user-wise overrides over the server's catalogue.
import { useState } from 'react';
import { useList } from '../../core/data';
import { SubTabs } from '../../kit';
import { RoleRights } from './RoleRights';
import { UserRights } from './UserRights';
import type { Permission } from './rights';
import './roles.css';

const CATALOGUE_FRESH_MS = 600000;

export default function RolesScreen() {
  const [tab, setTab] = useState<'roles' | 'users'>('roles');
  const catalogue = useList<{ data: Permission[] }>('/permissions', undefined, { staleTime: CATALOGUE_FRESH_MS });
  const perms = {
    data: catalogue.data?.data,
    error: catalogue.error ?? undefined,
    loading: catalogue.isLoading,
    retry: () => void catalogue.refetch(),
  };
  const tabs = (
    <SubTabs
      value={tab}
      onChange={setTab}
      items={[
        { value: 'roles', label: 'Role-wise rights' },
        { value: 'users', label: 'User-wise rights' },
      ]}
    />
  );
  return <div className="page">{tab === 'roles' ? <RoleRights tabs={tabs} perms={perms} /> : <UserRights tabs={tabs} perms={perms} />}</div>;
}
