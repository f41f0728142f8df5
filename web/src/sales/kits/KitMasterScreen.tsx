// "Kit Master": fixed sets of medicines that the billing screen adds in one go.
import { Plus, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useDelete, useOne, usePaged, useSave } from '../../core/data';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import {
  Checkbox,
  DataTable,
  ErrorState,
  Field,
  ItemSearch,
  Kbd,
  Loading,
  Modal,
  PageHeader,
  StatusBadge,
  pagedTableProps,
  useDialogs,
  useShortcut,
  useToast,
  cls,
  type Column,
} from '../../kit';
import { checkKit, kitDraft, type KitDraft, type KitRecord } from './kit-form';

const MANAGERS = ['masters.manage', 'orders.manage'];

interface KitListRow {
  id: number;
  code?: string | null;
  name: string;
  description?: string | null;
  items_count?: number | null;
  is_active?: unknown;
}

type Editing = null | { id: number | null; opening: number };

export default function KitMasterScreen() {
  const { can } = useAuth();
  const mayManage = can(MANAGERS);
  const toast = useToast();
  const dialogs = useDialogs();
  const paged = usePaged<KitListRow>('/kits', undefined, { per_page: 25 });
  const remover = useDelete('/kits');
  const [editing, setEditing] = useState<Editing>(null);
  const open = (id: number | null) => setEditing((e) => ({ id, opening: (e?.opening ?? 0) + 1 }));

  useShortcut('new', () => open(null), { enabled: mayManage });

  const columns = useMemo<Column<KitListRow>[]>(() => {
    const remove = async (row: KitListRow) => {
      const yes = await dialogs.confirm(`Delete kit ${row.name}?`, { danger: true, confirmText: 'Delete' });
      if (!yes) return;
      try {
        await remover.mutateAsync(row.id);
        toast.success('Kit deleted');
      } catch (error) {
        toast.error(errorMessage(error));
      }
    };
    const list: Column<KitListRow>[] = [
      { key: 'code', label: 'Code', width: 100 },
      { key: 'name', label: 'Kit', sortable: true },
      { key: 'description', label: 'Description' },
      { key: 'items_count', label: 'Items', type: 'number' },
      {
        key: 'is_active',
        label: 'Status',
        render: (row) => <StatusBadge status={kitDraft(row as KitRecord).is_active ? 'active' : 'inactive'} />,
        csv: (row) => (kitDraft(row as KitRecord).is_active ? 'Active' : 'Inactive'),
      },
    ];
    if (mayManage)
      list.push({
        key: '_delete',
        label: '',
        width: 50,
        align: 'right',
        csv: () => '',
        render: (row) => (
          <button
            type="button"
            className="icon-btn danger"
            title={`Delete kit ${row.name}`}
            aria-label={`Delete kit ${row.name}`}
            onClick={(e) => {
              e.stopPropagation();
              void remove(row);
            }}
          >
            <Trash2 size={14} />
          </button>
        ),
      });
    return list;
  }, [mayManage, dialogs, remover, toast]);

  const table = pagedTableProps(paged);
  return (
    <div className="page">
      <PageHeader
        title="Kit Master"
        actions={
          mayManage ? (
            <button type="button" className="btn btn-primary" onClick={() => open(null)}>
              <Plus size={14} /> New kit <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <DataTable<KitListRow>
        {...table}
        search={table.search ? { ...table.search, placeholder: 'Search kits…' } : undefined}
        columns={columns}
        tableId="kits"
        exportName="kits"
        onRowOpen={(row) => open(row.id)}
      />
      {editing ? <KitDialog key={editing.opening} id={editing.id} onClose={() => setEditing(null)} /> : null}
    </div>
  );
}

/** Ctrl+S inside the dialog's own key scope. */
function SaveKey({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  return null;
}

function KitDialog({ id, onClose }: { id: number | null; onClose: () => void }) {
  const loaded = useOne<KitRecord>('/kits', id);
  if (id !== null && (loaded.isLoading || loaded.isError || !loaded.data))
    return (
      <Modal open onClose={onClose} title="Kit" size="lg">
        {loaded.isError ? <ErrorState error={loaded.error} /> : <Loading />}
      </Modal>
    );
  return <KitForm id={id} record={id === null ? null : (loaded.data ?? null)} onClose={onClose} />;
}

function KitForm({ id, record, onClose }: { id: number | null; record: KitRecord | null; onClose: () => void }) {
  const toast = useToast();
  const save = useSave<{ data: KitRecord }>('/kits');
  const [draft, setDraft] = useState<KitDraft>(() => kitDraft(record));
  const [nameError, setNameError] = useState<string | undefined>();
  const [rowErrors, setRowErrors] = useState<Record<number, string>>({});
  const [error, setError] = useState<string | null>(null);
  const set = (patch: Partial<KitDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const setQuantity = (index: number, quantity: string) => {
    setDraft((d) => ({ ...d, items: d.items.map((row, i) => (i === index ? { ...row, quantity } : row)) }));
    setRowErrors((errors) => {
      const next = { ...errors };
      delete next[index];
      return next;
    });
  };

  const submit = async () => {
    if (save.isPending) return;
    const check = checkKit(draft);
    setNameError(check.ok ? undefined : check.name);
    setRowErrors(check.ok ? {} : (check.rows ?? {}));
    if (!check.ok) {
      setError(check.message);
      return;
    }
    setError(null);
    try {
      await save.mutateAsync({ id: id ?? undefined, body: check.body });
      toast.success('Kit saved');
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };


  const title = id === null ? 'New kit' : `Kit ${record?.name ?? ''}`;
  return (
    <Modal
      open
      onClose={onClose}
      title={title}
      size="lg"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd action="close" />
          </button>
          <button type="button" className="btn btn-primary" disabled={save.isPending} onClick={() => void submit()}>
            {save.isPending ? 'Saving…' : 'Save'} <Kbd action="save" />
          </button>
        </>
      }
    >
      <SaveKey onSave={() => void submit()} />
      <div className="form-grid">
        <Field label="Code">
          <input className="input" value={draft.code} onChange={(e) => set({ code: e.target.value })} />
        </Field>
        <Field label="Kit name" required span={2} error={nameError}>
          <input
            className="input"
            value={draft.name}
            onChange={(e) => {
              set({ name: e.target.value });
              setNameError(undefined);
            }}
          />
        </Field>
        <div className="field">
          <Checkbox label="Active" checked={draft.is_active} onChange={(checked) => set({ is_active: checked })} />
        </div>
        <Field label="Description" span={4}>
          <input className="input" value={draft.description} onChange={(e) => set({ description: e.target.value })} />
        </Field>
      </div>
      <ItemSearch
        placeholder="Add item to kit…"
        showRate={false}
        onPick={(item) =>
          setDraft((d) =>
            d.items.some((row) => row.item_id === Number(item.id))
              ? d
              : { ...d, items: [...d.items, { item_id: Number(item.id), name: item.name, quantity: '1' }] },
          )
        }
      />
      <table className="table kit-items">
        <thead>
          <tr>
            <th>#</th>
            <th>Item</th>
            <th style={{ width: 80 }}>Qty</th>
            <th aria-label="Remove" />
          </tr>
        </thead>
        <tbody>
          {draft.items.map((row, index) => (
            <tr key={row.item_id}>
              <td>{index + 1}</td>
              <td>{row.name}</td>
              <td>
                <input
                  className={cls('input', rowErrors[index] && 'invalid')}
                  aria-label={`Qty of ${row.name}`}
                  aria-invalid={rowErrors[index] ? true : undefined}
                  title={rowErrors[index]}
                  inputMode="decimal"
                  style={{ width: 80 }}
                  value={row.quantity}
                  onChange={(e) => setQuantity(index, e.target.value)}
                />
                {rowErrors[index] ? (
                  <span className="field-error" role="alert">
                    {rowErrors[index]}
                  </span>
                ) : null}
              </td>
              <td>
                <button
                  type="button"
                  className="icon-btn danger"
                  aria-label={`Remove ${row.name}`}
                  title="Remove"
                  onClick={() => {
                    setDraft((d) => ({ ...d, items: d.items.filter((_, i) => i !== index) }));
                    setRowErrors({});
                  }}
                >
                  <Trash2 size={14} />
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {error ? (
        <div className="alert alert-error" role="alert">
          {error}
        </div>
      ) : null}
    </Modal>
  );
}
