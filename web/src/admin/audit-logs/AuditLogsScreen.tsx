// "Audit Logs": what was done to the shop's records and accounts, by whom, before and after.
import { useEffect, useMemo, useState } from 'react';
import { Eye } from 'lucide-react';
import { usePaged } from '../../core/data';
import {
  Badge,
  Combobox,
  DataTable,
  DateRange,
  PageHeader,
  formatDateTime,
  pagedTableProps,
  useDebounced,
  type Column,
} from '../../kit';
import { AuditChangesDialog } from './AuditChangesDialog';
import { AUDIT_EVENTS, auditParams, eventLabel, eventTone, shortType, userCsv, userText, type AuditLog } from './audit';
import './audit-logs.css';

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export default function AuditLogsScreen() {
  const [range, setRange] = useState(() => ({ from: `${today().slice(0, 8)}01`, to: today() }));
  const [eventText, setEventText] = useState('');
  const [typeText, setTypeText] = useState('');
  const [userId, setUserId] = useState<number | null>(null);
  const [open, setOpen] = useState<AuditLog | null>(null);
  const event = useDebounced(eventText.trim(), 300);
  const type = useDebounced(typeText.trim(), 300);
  const params = useMemo(
    () => auditParams({ event, type, userId, from: range.from, to: range.to }),
    [event, type, userId, range.from, range.to],
  );
  const paged = usePaged<AuditLog>('/audit-logs', params, { per_page: 50 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [params, setPage]);

  const columns = useMemo<Column<AuditLog>[]>(
    () => [
      { key: 'created_at', label: 'When', width: 140, render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
      { key: 'user', label: 'User', render: (r) => userText(r), csv: (r) => userCsv(r) },
      {
        key: 'event',
        label: 'Event',
        render: (r) => <Badge tone={eventTone(r.event)}>{eventLabel(r.event)}</Badge>,
        csv: (r) => r.event,
      },
      {
        key: 'auditable_type',
        label: 'Record',
        render: (r) => <span title={r.auditable_type ?? ''}>{shortType(r.auditable_type)}</span>,
        csv: (r) => r.auditable_type ?? '',
      },
      { key: 'auditable_id', label: 'ID', width: 60, align: 'right', csv: (r) => r.auditable_id ?? '' },
      {
        key: 'description',
        label: 'Description',
        render: (r) => <span title={r.description ?? ''}>{r.description}</span>,
      },
      { key: 'ip', label: 'IP', render: (r) => <span className="mono">{r.ip}</span> },
      {
        key: '_view',
        label: '',
        width: 30,
        csv: () => '',
        render: (r) => (
          <button type="button" className="btn btn-sm btn-icon" title="View changes (Enter)" aria-label="View changes (Enter)" onClick={() => setOpen(r)}>
            <Eye size={14} />
          </button>
        ),
      },
    ],
    [],
  );

  const { search: _search, ...table } = pagedTableProps(paged);
  void _search;
  return (
    <div className="page">
      <PageHeader title="Audit Logs">
        <div className="audit-filters">
          <DateRange value={range} onChange={setRange} />
          <input
            className="input"
            aria-label="Event"
            placeholder="Event"
            list="audit-events"
            value={eventText}
            onChange={(e) => setEventText(e.target.value.trim())}
          />
          <datalist id="audit-events">
            {Object.keys(AUDIT_EVENTS).map((e) => (
              <option key={e} value={e} />
            ))}
          </datalist>
          <input
            className="input"
            aria-label="Record type (full class)"
            placeholder="Record type (full class)"
            title="e.g. App\Models\Sale"
            value={typeText}
            onChange={(e) => setTypeText(e.target.value.trim())}
          />
          <Combobox
            path="/users"
            value={userId}
            onChange={(id) => setUserId(id === null ? null : Number(id))}
            placeholder="Any user"
            aria-label="Any user"
            allowClear
          />
        </div>
      </PageHeader>
      <DataTable<AuditLog>
        {...table}
        columns={columns}
        tableId="audit-logs"
        exportName="audit-logs"
        onRowOpen={setOpen}
        emptyText="No events for these filters."
      />
      <AuditChangesDialog log={open} onClose={() => setOpen(null)} />
    </div>
  );
}
