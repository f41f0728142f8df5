import { useMemo, useState } from 'react';
import { usePaged } from '../../../core/data';
import { Badge, Checkbox, DataTable, formatDateTime, pagedRowsProps, type Column } from '../../../kit';
import { ADMIN_BASE } from '../../api';

export interface LoginEntry {
  created_at: string;
  user?: { name?: string; company_id?: number | null } | null;
  email: string;
  success: boolean;
  ip?: string | null;
  device_name?: string | null;
  user_agent?: string | null;
}

/** Every sign-in attempt of every company, failed ones only on request. */
export function LoginLogTable() {
  const [failedOnly, setFailedOnly] = useState(false);
  const extra = useMemo(() => ({ failed: failedOnly ? 1 : '' }), [failedOnly]);
  const paged = usePaged<LoginEntry>(`${ADMIN_BASE}/login-logs`, extra, { per_page: 50 });
  const columns: Column<LoginEntry>[] = [
    { key: 'created_at', label: 'When', render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
    { key: 'user', label: 'User', render: (r) => r.user?.name ?? '', csv: (r) => r.user?.name ?? '' },
    {
      key: 'company',
      label: 'Company',
      render: (r) => (!r.user ? '' : r.user.company_id ? `#${r.user.company_id}` : <span className="muted">platform</span>),
      csv: (r) => (!r.user ? '' : r.user.company_id ? `#${r.user.company_id}` : 'platform'),
    },
    { key: 'email', label: 'Email / username' },
    {
      key: 'success',
      label: 'Result',
      render: (r) => (r.success ? <Badge tone="green">success</Badge> : <Badge tone="red">failed</Badge>),
      csv: (r) => (r.success ? 'success' : 'failed'),
    },
    { key: 'ip', label: 'IP' },
    { key: 'device_name', label: 'Device', render: (r) => <span title={r.device_name ?? undefined}>{r.device_name ?? ''}</span>, csv: (r) => r.device_name ?? '' },
    { key: 'user_agent', label: 'User agent', hidden: true },
  ];
  return (
    <DataTable<LoginEntry>
      tableId="sa-login-logs"
      exportName="login-logs"
      columns={columns}
      {...pagedRowsProps(paged)}
      rowKey={(r, i) => `${r.created_at}-${i}`}
      localSearch
      rowClassName={(r) => (r.success ? undefined : 'row-error')}
      toolbar={
        <Checkbox
          label="Failed only"
          checked={failedOnly}
          onChange={(on: boolean) => {
            setFailedOnly(on);
            paged.setPage(1);
          }}
        />
      }
    />
  );
}
