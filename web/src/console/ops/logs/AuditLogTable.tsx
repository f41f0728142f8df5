import { Eye } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePaged } from '../../../core/data';
import {
  Badge,
  Combobox,
  DataTable,
  Modal,
  basename,
  formatDateTime,
  pagedRowsProps,
  useDebounced,
  type Column,
  type ComboId,
} from '../../../kit';
import { ADMIN_BASE } from '../../api';
import { JsonBlock } from './JsonBlock';
import { detailsText, eventTone } from './events';

export interface AuditEntry {
  id: number;
  created_at: string;
  user?: { name?: string; email?: string | null } | null;
  user_id?: number | null;
  event: string;
  company_id?: number | null;
  auditable_type?: string | null;
  auditable_id?: number | null;
  description?: string | null;
  old_values?: unknown;
  new_values?: unknown;
  ip?: string | null;
}

function who(row: AuditEntry): string {
  if (row.user?.name) return row.user.name;
  if (row.user_id) return `#${row.user_id}`;
  return 'system';
}

function record(row: AuditEntry): string {
  if (!row.auditable_type) return '';
  return `${basename(row.auditable_type)}${row.auditable_id != null ? ` #${row.auditable_id}` : ''}`;
}

/** The platform's own audit trail, or every shop's with a company picker. */
export function AuditLogTable({ platform }: { platform: boolean }) {
  const [company, setCompany] = useState<ComboId | null>(null);
  const [eventText, setEventText] = useState('');
  const event = useDebounced(eventText.trim(), 300);
  const [open, setOpen] = useState<AuditEntry | null>(null);
  const extra = useMemo(
    () => (platform ? { platform: 1, event } : { company_id: company ?? '', event }),
    [platform, company, event],
  );
  const paged = usePaged<AuditEntry>(`${ADMIN_BASE}/audit-logs`, extra, { per_page: 50 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [extra, setPage]);

  const columns: Column<AuditEntry>[] = [
    { key: 'created_at', label: 'When', width: 140, render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
    {
      key: 'user',
      label: 'User',
      render: (r) => <span title={r.user?.email ?? undefined}>{who(r)}</span>,
      csv: (r) => r.user?.email ?? '',
    },
    {
      key: 'event',
      label: 'Event',
      render: (r) => <Badge tone={eventTone(r.event)}>{r.event.replace(/_/g, ' ')}</Badge>,
      csv: (r) => r.event,
    },
    { key: 'company_id', label: 'Company', render: (r) => (r.company_id ? `#${r.company_id}` : ''), csv: (r) => r.company_id ?? '' },
    {
      key: 'record',
      label: 'Record',
      render: (r) => <span title={r.auditable_type ?? undefined}>{record(r)}</span>,
      csv: (r) => (r.auditable_type ? `${r.auditable_type} ${r.auditable_id ?? ''}`.trim() : ''),
    },
    {
      key: 'details',
      label: 'Details',
      width: 300,
      render: (r) => <span title={r.description ?? undefined}>{detailsText(r.description, r.new_values)}</span>,
      csv: (r) => r.description || (r.new_values == null ? '' : JSON.stringify(r.new_values)),
    },
    { key: 'ip', label: 'IP', className: 'mono' },
    {
      key: 'view',
      label: '',
      width: 30,
      render: (r) => (
        <button type="button" className="icon-btn" title="View (Enter)" aria-label={`View audit ${r.id}`} onClick={() => setOpen(r)}>
          <Eye size={14} aria-hidden="true" />
        </button>
      ),
      csv: () => '',
    },
  ];

  return (
    <>
      <DataTable<AuditEntry>
        tableId={platform ? 'sa-audit-platform' : 'sa-audit'}
        exportName={platform ? 'platform-audit' : 'audit-logs'}
        columns={columns}
        {...pagedRowsProps(paged)}
        onRowOpen={setOpen}
        toolbar={
          <>
            {platform ? null : (
              <div style={{ width: 240 }}>
                <Combobox
                  path={`${ADMIN_BASE}/companies`}
                  value={company}
                  onChange={(id) => setCompany(id)}
                  placeholder="All companies"
                  aria-label="Company"
                  allowClear
                />
              </div>
            )}
            <input
              className="input"
              placeholder="Event (exact)"
              aria-label="Event"
              value={eventText}
              onChange={(e) => setEventText(e.target.value)}
            />
          </>
        }
      />
      {open ? (
        <Modal open title={`Audit #${open.id} - ${open.event}`} size="lg" onClose={() => setOpen(null)}>
          <table className="table kv-table">
            <tbody>
              <tr>
                <th>When</th>
                <td>{formatDateTime(open.created_at)}</td>
              </tr>
              <tr>
                <th>User</th>
                <td>{open.user?.name ? `${open.user.name} <${open.user.email ?? ''}>` : (open.user_id ?? 'system')}</td>
              </tr>
              <tr>
                <th>Company</th>
                <td>{open.company_id ?? '-'}</td>
              </tr>
              <tr>
                <th>Record</th>
                <td>{open.auditable_type ? `${open.auditable_type} ${open.auditable_id ?? ''}`.trim() : '-'}</td>
              </tr>
              <tr>
                <th>IP</th>
                <td>{open.ip || '-'}</td>
              </tr>
              <tr>
                <th>Description</th>
                <td>{open.description || '-'}</td>
              </tr>
            </tbody>
          </table>
          <div className="sa-grid-eq">
            <div className="card">
              <h4>Old values</h4>
              <JsonBlock value={open.old_values} />
            </div>
            <div className="card">
              <h4>New values</h4>
              <JsonBlock value={open.new_values} />
            </div>
          </div>
        </Modal>
      ) : null}
    </>
  );
}
