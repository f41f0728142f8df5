// The distributors' saved bill formats (column profiles of purchase bills): which distributor
// each belongs to, renamed, relinked or deleted.
import { useQueryClient } from '@tanstack/react-query';
import { Link2, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id, ImportProfile } from '../../core/records';
import { Combobox, DataTable, Field, Modal, formatDateTime, useDialogs, useToast, type Column } from '../../kit';

import { pickedId } from './bulk';

const PROFILES = '/import-profiles';

function mappedFields(profile: ImportProfile): number {
  return Object.values(profile.mapping ?? {}).filter((v) => v !== null && v !== undefined && v !== '').length;
}

export function DistributorFormats() {
  const client = useQueryClient();
  const toast = useToast();
  const dialogs = useDialogs();
  const list = useList<{ data?: ImportProfile[] }>(PROFILES, { type: 'purchase_bill' });
  const rows = useMemo(() => list.data?.data ?? [], [list.data]);
  const [editing, setEditing] = useState<ImportProfile | null>(null);

  const invalidate = () => client.invalidateQueries({ predicate: (q) => q.queryKey[0] === PROFILES });

  const remove = async (profile: ImportProfile) => {
    const owner = profile.supplier?.name ? ` for ${profile.supplier.name}` : '';
    const ok = await dialogs.confirm(
      `Delete the format “${profile.name}”${owner}? Future bills from this distributor will need column mapping again.`,
      { danger: true, confirmText: 'Delete' },
    );
    if (!ok) return;
    try {
      await apiClient.delete(`${PROFILES}/${profile.id}`);
      toast.success('Format deleted');
      await invalidate();
    } catch (e) {
      toast.error(errorMessage(e));
    }
  };

  const columns: Column<ImportProfile>[] = [
    {
      key: 'supplier',
      label: 'Distributor',
      render: (p) =>
        p.supplier_id ? (
          <>
            {p.supplier?.name ?? ''} {p.supplier?.gstin ? <small className="mono">{p.supplier.gstin}</small> : null}
          </>
        ) : (
          <span className="muted">not linked</span>
        ),
      csv: (p) => p.supplier?.name ?? '',
    },
    { key: 'name', label: 'Format name' },
    { key: 'source', label: 'Source' },
    { key: 'mapped', label: 'Mapped fields', type: 'number', render: (p) => String(mappedFields(p)), csv: (p) => mappedFields(p) },
    { key: 'last_used_at', label: 'Last used', render: (p) => (p.last_used_at ? formatDateTime(p.last_used_at) : 'never'), csv: (p) => p.last_used_at ?? '' },
    {
      key: 'actions',
      label: '',
      csv: () => '',
      render: (p) => (
        <span className="bulk-actions">
          <button
            type="button"
            className="btn btn-sm btn-icon"
            title="Edit distributor link"
            aria-label="Edit distributor link"
            onClick={(e) => {
              e.stopPropagation();
              setEditing(p);
            }}
          >
            <Link2 size={13} aria-hidden />
          </button>
          <button
            type="button"
            className="btn btn-sm btn-icon"
            title="Delete format"
            aria-label="Delete format"
            onClick={(e) => {
              e.stopPropagation();
              void remove(p);
            }}
          >
            <Trash2 size={13} aria-hidden />
          </button>
        </span>
      ),
    },
  ];

  return (
    <section className="card">
      <p className="muted">
        When a bill&apos;s distributor is recognised (by GSTIN or name printed on the bill), its format below maps the columns
        automatically. Save a format from “Map columns” → “Save as profile”.
      </p>
      <DataTable<ImportProfile>
        tableId="distributor-formats"
        exportName="distributor-formats"
        columns={columns}
        rows={rows}
        localSearch
        loading={list.isLoading}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onRowOpen={setEditing}
        emptyText="No distributor formats saved yet."
      />
      {editing ? (
        <FormatDialog
          profile={editing}
          onClose={() => setEditing(null)}
          onSaved={async () => {
            toast.success('Format updated');
            await invalidate();
            setEditing(null);
          }}
        />
      ) : null}
    </section>
  );
}

function FormatDialog({ profile, onClose, onSaved }: { profile: ImportProfile; onClose: () => void; onSaved: () => Promise<void> }) {
  const toast = useToast();
  const [name, setName] = useState(profile.name);
  const [supplier, setSupplier] = useState<{ id: Id | null; label: string }>({
    id: profile.supplier_id ?? null,
    label: profile.supplier?.name ?? '',
  });
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      await apiClient.put(`${PROFILES}/${profile.id}`, { name: name.trim() || profile.name, supplier_id: supplier.id });
      await onSaved();
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open
      size="sm"
      title="Distributor format"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        </>
      }
    >
      <Field label="Format name">
        <input maxLength={100} value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field label="Distributor" hint="Clear to unlink (the format is then only used when chosen manually).">
        <Combobox
          path="/suppliers"
          value={supplier.id}
          valueLabel={supplier.label}
          allowClear
          placeholder="Search supplier…"
          onChange={(id, option) => setSupplier({ id: pickedId(id), label: option?.label ?? '' })}
        />
      </Field>
    </Modal>
  );
}
