// "Login Logs": every sign-in attempt of the company's users, failed ones in red.
import { useMemo } from 'react';
import { usePaged } from '../../core/data';
import { Badge, DataTable, PageHeader, formatDateTime, pagedTableProps, type Column } from '../../kit';
import { agentShort, type LoginLog } from './audit';
import './audit-logs.css';

const PARAMS = { dir: 'asc' };

export default function LoginLogsScreen() {
  const paged = usePaged<LoginLog>('/login-logs', PARAMS, { per_page: 50 });
  const columns = useMemo<Column<LoginLog>[]>(
    () => [
      { key: 'created_at', label: 'When', width: 140, render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
      { key: 'user', label: 'User', render: (r) => r.user?.name ?? '', csv: (r) => r.user?.name ?? '' },
      { key: 'email', label: 'Email / username' },
      {
        key: 'success',
        label: 'Result',
        render: (r) => (r.success ? <Badge tone="green">success</Badge> : <Badge tone="red">failed</Badge>),
        csv: (r) => (r.success ? 'success' : 'failed'),
      },
      { key: 'ip', label: 'IP', render: (r) => <span className="mono">{r.ip}</span> },
      { key: 'device_name', label: 'Device', render: (r) => <span title={r.device_name ?? ''}>{r.device_name}</span> },
      {
        key: 'user_agent',
        label: 'User agent',
        width: 320,
        render: (r) => <span title={r.user_agent ?? ''}>{agentShort(r.user_agent)}</span>,
        csv: (r) => r.user_agent ?? '',
      },
    ],
    [],
  );
  const { search: _search, ...table } = pagedTableProps(paged);
  void _search;
  return (
    <div className="page">
      <PageHeader title="Login Logs" sub="Successful and failed sign-in attempts for this company's users" />
      <DataTable<LoginLog>
        {...table}
        columns={columns}
        localSearch
        tableId="login-logs"
        exportName="login-logs"
        rowClassName={(r) => (r.success ? undefined : 'login-failed')}
      />
    </div>
  );
}
