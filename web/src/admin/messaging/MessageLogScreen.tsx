// "Message Log": every message the server queued, sent or failed to send; a failed one can be
// queued again by users who may send documents.
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { Badge, DataTable, DateRange, PageHeader, formatDateTime, pagedTableProps, useToast, type Column } from '../../kit';
import './messaging.css';
import { STATUS_TONE, channelLabel, mayRetry, messagePreview, type MessageLogRow } from './messaging';

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export default function MessageLogScreen() {
  const { can } = useAuth();
  const canSend = can('documents.send');
  const toast = useToast();
  const client = useQueryClient();
  const [channel, setChannel] = useState('');
  const [status, setStatus] = useState('');
  const [range, setRange] = useState(() => ({ from: `${today().slice(0, 8)}01`, to: today() }));
  const paged = usePaged<MessageLogRow>('/message-logs', { channel, status, from: range.from, to: range.to }, { per_page: 50 });

  const columns = useMemo<Column<MessageLogRow>[]>(() => {
    const retry = async (row: MessageLogRow) => {
      try {
        await apiClient.post(`/message-logs/${row.id}/retry`);
        toast.success('Queued again.');
      } catch (error) {
        toast.error(errorMessage(error));
      } finally {
        void invalidatePrefixes(client, '/message-logs');
      }
    };
    return [
      { key: 'created_at', label: 'Time', width: 140, render: (r) => formatDateTime(r.created_at), csv: (r) => formatDateTime(r.created_at) },
      { key: 'channel', label: 'Channel', width: 90, render: (r) => channelLabel(r.channel), csv: (r) => channelLabel(r.channel) },
      { key: 'to', label: 'To', width: 170 },
      { key: 'template', label: 'Type', render: (r) => (r.template ?? '').replace(/_/g, ' '), csv: (r) => (r.template ?? '').replace(/_/g, ' ') },
      { key: 'related_label', label: 'Document' },
      {
        key: 'message',
        label: 'Message',
        render: (r) => (
          <span className="muted small" title={r.body ?? ''}>
            {messagePreview(r)}
          </span>
        ),
        csv: (r) => messagePreview(r),
      },
      {
        key: 'status',
        label: 'Status',
        width: 80,
        render: (r) => (
          <Badge tone={STATUS_TONE[r.status] ?? 'gray'} title={r.error ?? undefined}>
            {r.status}
          </Badge>
        ),
        csv: (r) => r.status,
      },
      { key: 'provider', label: 'Via', hidden: true },
      { key: 'error', label: 'Error', render: (r) => <span className="message-error small">{r.error}</span> },
      { key: 'user', label: 'By', hidden: true, render: (r) => r.user?.name ?? '', csv: (r) => r.user?.name ?? '' },
      {
        key: '_actions',
        label: '',
        width: 80,
        csv: () => '',
        render: (r) =>
          mayRetry(r, canSend) ? (
            <button type="button" className="btn btn-sm" onClick={() => void retry(r)}>
              Retry
            </button>
          ) : null,
      },
    ];
  }, [canSend, client, toast]);

  const table = pagedTableProps(paged);
  return (
    <div className="page">
      <PageHeader title="Message Log" sub="Bills, statements and reminders sent by email, WhatsApp and SMS">
        <select className="input" aria-label="Channel" value={channel} onChange={(e) => setChannel(e.target.value)}>
          <option value="">All channels</option>
          <option value="whatsapp">WhatsApp</option>
          <option value="sms">SMS</option>
          <option value="email">Email</option>
        </select>
        <select className="input" aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
          <option value="">Any status</option>
          <option value="queued">Queued</option>
          <option value="sent">Sent</option>
          <option value="failed">Failed</option>
        </select>
        <DateRange value={range} onChange={setRange} />
      </PageHeader>
      <DataTable<MessageLogRow>
        {...table}
        columns={columns}
        tableId="message-logs"
        exportName="message-log"
        emptyText="No messages for these filters."
      />
    </div>
  );
}
