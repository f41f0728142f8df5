import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { Badge, DataTable, Kbd, PageHeader, formatDateTime, useDialogs, useShortcut, type Column } from '../../kit';
import { ADMIN_BASE, adminDelete, useAdminAction } from '../api';
import { AnnouncementDialog } from './AnnouncementDialog';
import { liveState, type Announcement } from './platform';

const STATE_TONE = { live: 'green', 'scheduled / ended': 'blue', inactive: 'gray' } as const;

/** The banners shown at the top of the shops' application. */
export default function Announcements() {
  const query = useList<{ data?: Announcement[]; timezone?: string | null }>(`${ADMIN_BASE}/announcements`);
  const dialogs = useDialogs();
  const { run } = useAdminAction();
  const [editing, setEditing] = useState<{ record: Announcement | null } | null>(null);
  useShortcut('new', () => {
    setEditing({ record: null });
    return true;
  });
  const now = Date.now();

  const remove = async (a: Announcement) => {
    if (!(await dialogs.confirm(`Delete announcement “${a.title}”?`, { danger: true, confirmText: 'Delete' }))) return;
    await run(() => adminDelete(`/announcements/${a.id}`), 'Announcement deleted');
  };

  const columns: Column<Announcement>[] = [
    {
      key: 'title',
      label: 'Title',
      render: (a) => (
        <>
          <span className={`level-dot level-${a.level}`} aria-hidden="true" /> {a.title}
        </>
      ),
      csv: (a) => a.title,
    },
    { key: 'level', label: 'Level' },
    {
      key: 'body',
      label: 'Message',
      width: 320,
      render: (a) => <span title={a.body ?? undefined}>{a.body ?? ''}</span>,
      csv: (a) => a.body ?? '',
    },
    { key: 'starts_at', label: 'From', render: (a) => (a.starts_at ? formatDateTime(a.starts_at) : '-'), csv: (a) => a.starts_at ?? '' },
    { key: 'ends_at', label: 'Until', render: (a) => (a.ends_at ? formatDateTime(a.ends_at) : '-'), csv: (a) => a.ends_at ?? '' },
    {
      key: 'status',
      label: 'Status',
      render: (a) => {
        const state = liveState(a, now);
        return <Badge tone={STATE_TONE[state]}>{state}</Badge>;
      },
      csv: (a) => (a.is_active ? 'active' : 'inactive'),
    },
    {
      key: 'actions',
      label: '',
      width: 70,
      render: (a) => (
        <>
          <button type="button" className="icon-btn" title="Edit" aria-label={`Edit ${a.title}`} onClick={() => setEditing({ record: a })}>
            <Pencil size={14} aria-hidden="true" />
          </button>
          <button type="button" className="icon-btn danger" title="Delete" aria-label={`Delete ${a.title}`} onClick={() => void remove(a)}>
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </>
      ),
      csv: () => '',
    },
  ];

  return (
    <section className="page sa-announcements">
      <PageHeader
        title="Announcements"
        sub="Banners shown at the top of every targeted company's app"
        actions={
          <button type="button" className="btn btn-primary" onClick={() => setEditing({ record: null })}>
            <Plus size={14} aria-hidden="true" /> New announcement <Kbd k="Ctrl+N" />
          </button>
        }
      />
      <DataTable<Announcement>
        tableId="sa-announcements"
        exportName="announcements"
        columns={columns}
        rows={query.data?.data ?? []}
        loading={query.isLoading}
        fetching={query.isFetching}
        error={query.error ?? undefined}
        onRetry={() => void query.refetch()}
        localSearch
        onRowOpen={(a) => setEditing({ record: a })}
        emptyText="No announcements yet."
      />
      <AnnouncementDialog
        open={!!editing}
        record={editing?.record ?? null}
        zone={typeof query.data?.timezone === 'string' ? query.data.timezone : null}
        onClose={() => setEditing(null)}
      />
    </section>
  );
}
