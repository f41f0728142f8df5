// "Support Data": temporary copies of shops' data sent for a ticket; staff download them,
// return a repaired copy, close or delete them.
import { useQueryClient } from '@tanstack/react-query';
import { Download, Trash2, Upload, X } from 'lucide-react';
import { useRef } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { errorMessage, fetchBlob } from '../../core/http';
import { Badge, DataTable, PageHeader, formatDateTime, pagedTableProps, saveBlob, useDialogs, useToast, type Column } from '../../kit';
import { ADMIN_BASE, adminDelete, adminPost } from '../api';
import { uploadNote, uploadShop, uploadSizeText, uploadTone, type SupportUpload } from './support-uploads';

const LIST = `${ADMIN_BASE}/support-uploads`;

export default function SupportUploads() {
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const paged = usePaged<SupportUpload>(LIST, null, { per_page: 25 });
  const picker = useRef<HTMLInputElement>(null);
  const pickedFor = useRef<SupportUpload | null>(null);

  // Each action calls the client itself, toasts a failure and reloads the list after success.
  const act = async (request: () => Promise<unknown>, success?: string) => {
    try {
      await request();
      if (success) toast.success(success);
      await invalidatePrefixes(client, LIST);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };
  const download = (row: SupportUpload) =>
    act(async () => {
      const { blob } = await fetchBlob(`${LIST}/${row.id}/download`);
      saveBlob(blob, `support-${row.uuid}.zip`);
    });
  const chooseRepaired = (row: SupportUpload) => {
    pickedFor.current = row;
    picker.current?.click();
  };
  const sendRepaired = (file: File | undefined) => {
    const row = pickedFor.current;
    if (picker.current) picker.current.value = '';
    if (!file || !row) return;
    const form = new FormData();
    form.append('file', file);
    void act(() => adminPost(`/support-uploads/${row.id}/repaired`, form), 'Repaired backup available to the shop');
  };
  const remove = async (row: SupportUpload) => {
    const ok = await dialogs.confirm(`Delete the data of ${row.shop_name ?? uploadShop(row)} permanently now?`, { danger: true });
    if (ok) await act(() => adminDelete(`/support-uploads/${row.id}`));
  };

  const columns: Column<SupportUpload>[] = [
    { key: 'created_at', label: 'Received', width: 140, render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
    {
      key: 'shop',
      label: 'Shop',
      render: (r) => (
        <>
          <b>{uploadShop(r)}</b> <span className="muted">{r.uploaded_by ?? ''}</span>
        </>
      ),
      csv: (r) => uploadShop(r),
    },
    {
      key: 'ticket',
      label: 'Ticket / reason',
      render: (r) => (
        <>
          <b>{r.ticket_ref ?? ''}</b> {r.reason ?? ''}
        </>
      ),
      csv: (r) => [r.ticket_ref, r.reason].filter(Boolean).join(' '),
    },
    { key: 'size', label: 'Size', align: 'right', render: (r) => uploadSizeText(r.size), csv: (r) => uploadSizeText(r.size) },
    {
      key: 'status',
      label: 'Status',
      render: (r) => (
        <>
          <Badge tone={uploadTone(r.status)}>{r.status}</Badge>
          <div className="muted small">{uploadNote(r)}</div>
        </>
      ),
      csv: (r) => r.status,
    },
    {
      key: 'actions',
      label: '',
      render: (r) =>
        r.status === 'deleted' ? null : (
          <span className="row-actions">
            <button type="button" className="btn btn-sm" onClick={() => void download(r)}>
              <Download size={14} aria-hidden="true" /> Download
            </button>
            <button type="button" className="btn btn-sm" onClick={() => chooseRepaired(r)}>
              <Upload size={14} aria-hidden="true" /> Repaired
            </button>
            <button type="button" className="btn btn-sm" onClick={() => void act(() => adminPost(`/support-uploads/${r.id}/close`))}>
              <X size={14} aria-hidden="true" /> Close
            </button>
            <button
              type="button"
              className="btn btn-sm btn-danger"
              title="Delete"
              aria-label={`Delete the data of ${uploadShop(r)}`}
              onClick={() => void remove(r)}
            >
              <Trash2 size={14} aria-hidden="true" />
            </button>
          </span>
        ),
      csv: () => '',
    },
  ];

  return (
    <section className="page sa-support-uploads">
      <PageHeader
        title="Support Data"
        sub="Temporary, encrypted copies from offline shops for a ticket. Never the shop's source of truth - deleted when they expire."
      />
      <DataTable<SupportUpload>
        tableId="sa-support-uploads"
        exportName="support-uploads"
        columns={columns}
        {...pagedTableProps(paged)}
        emptyText="No support data."
      />
      <input
        ref={picker}
        type="file"
        accept=".zip"
        hidden
        aria-label="Repaired copy"
        onChange={(e) => sendRepaired(e.target.files?.[0])}
      />
    </section>
  );
}
