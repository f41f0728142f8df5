// The generic master screen: a server-paged list with search, export and row actions, and the
// record form in a dialog. Rights here only hide controls; the Shop Server enforces them.
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useDelete, usePaged, type Params, type RecordId, type SortDir } from '../../core/data';
import { errorMessage } from '../../core/http';
import { useAuth, type Requirement } from '../../core/session';
import { useTab } from '../../core/workspace';
import { useDialogs } from '../dialogs/DialogProvider';
import { Kbd, useShortcut } from '../keyboard/ShortcutProvider';
import { catalogSourceColumn, isCatalogRow, useAdoptCatalogRow } from '../pickers';
import { DataTable, PageHeader, pagedTableProps, type Column } from '../table';
import { useToast } from '../toast/ToastProvider';
import type { FormField } from './form-values';
import { RecordForm, hasRecordId, type BodyTransform } from './RecordForm';

export type MasterRow = Record<string, unknown>;

export interface MasterCrudProps {
  /** The screen title; the search box reads "Search {title in lower case}…". */
  title: string;
  sub?: ReactNode;
  /** The singular noun of buttons and messages: "New {entity}", "{entity} deleted". */
  entity: string;
  /** The server collection, relative to /api/v1. */
  path: string;
  fields: readonly FormField[];
  columns: readonly Column<MasterRow>[];
  /** Users holding it see New, Edit and Delete and get the keys; without it everyone does. */
  managePermission?: Requirement;
  deletable?: boolean;
  /** The list also shows the maker's catalogue rows that the shop has not adopted. */
  catalog?: boolean;
  extraParams?: Params;
  defaultSort?: string | { key: string; dir?: SortDir };
  rowActions?: (row: MasterRow) => ReactNode;
  headerActions?: ReactNode;
  /** Toolbar content beside the search box. */
  filters?: ReactNode;
  rowClassName?: (row: MasterRow) => string | undefined | null | false;
  formSize?: 'sm' | 'md' | 'lg' | 'xl';
  transform?: BodyTransform;
  /** Called after the form saved a record (the list is refreshed either way). */
  onSaved?: (record: unknown) => void;
}

interface FormState {
  open: boolean;
  id: RecordId | null;
  /** Grows with every opening, so opening the same record again loads it afresh. */
  opening: number;
}

/** A tab's `id` parameter as a record id: a whole number, or a text of digits. */
function idParam(value: unknown): number | null {
  if (typeof value === 'number') return Number.isInteger(value) && value > 0 ? value : null;
  if (typeof value === 'string' && /^\d+$/.test(value)) return Number(value) > 0 ? Number(value) : null;
  return null;
}

export function MasterCrud({
  title,
  sub,
  entity,
  path,
  fields,
  columns,
  managePermission,
  deletable = true,
  catalog,
  extraParams,
  defaultSort,
  rowActions,
  headerActions,
  filters,
  rowClassName,
  formSize = 'lg',
  transform,
  onSaved,
}: MasterCrudProps) {
  const { can } = useAuth();
  const mayManage = can(managePermission);
  const toast = useToast();
  const dialogs = useDialogs();
  const tab = useTab();
  const adopt = useAdoptCatalogRow(path);
  const remover = useDelete(path);

  // Callers often pass a new literal each render; the list follows its content.
  const extraKey = JSON.stringify(extraParams ?? {});
  const listParams = useMemo<Params>(
    () => ({ ...(JSON.parse(extraKey) as Params), ...(catalog ? { with_catalog: 1 } : {}) }),
    [extraKey, catalog],
  );
  const sort = typeof defaultSort === 'string' ? { key: defaultSort } : defaultSort;
  const paged = usePaged<MasterRow>(path, listParams, { sort: sort?.key, dir: sort?.dir });

  const [selected, setSelected] = useState<MasterRow | null>(null);
  const [form, setForm] = useState<FormState>({ open: false, id: null, opening: 0 });
  const openForm = useCallback((id: RecordId | null) => setForm((f) => ({ open: true, id, opening: f.opening + 1 })), []);
  const closeForm = useCallback(() => setForm((f) => ({ ...f, open: false })), []);

  // One adoption or delete at a time per screen: a double press must not run it twice.
  const busy = useRef(false);

  const edit = useCallback(
    async (row: MasterRow) => {
      if (busy.current) return;
      if (!isCatalogRow(row)) {
        if (hasRecordId(row.id)) openForm(row.id);
        return;
      }
      busy.current = true;
      try {
        const id = await adopt(row);
        if (id !== null && id !== undefined) openForm(id);
      } finally {
        busy.current = false;
      }
    },
    [adopt, openForm],
  );

  const remove = useCallback(
    async (row: MasterRow) => {
      if (busy.current || isCatalogRow(row) || !hasRecordId(row.id)) return;
      busy.current = true;
      try {
        const yes = await dialogs.confirm(`Delete this ${entity.toLowerCase()}?`, { danger: true, confirmText: 'Delete' });
        if (!yes) return;
        await remover.mutateAsync(row.id);
        toast.success(`${entity} deleted`);
        setSelected((current) => (current && current.id === row.id ? null : current));
      } catch (error) {
        toast.error(errorMessage(error));
      } finally {
        busy.current = false;
      }
    },
    [dialogs, entity, remover, toast],
  );

  const openRow = useCallback(
    (row: MasterRow) => {
      setSelected(row);
      if (mayManage) void edit(row);
    },
    [mayManage, edit],
  );

  // Keys of the screen's tab, only for users who may manage. Without a selected row (or on a
  // catalogue row, for delete) the handler declines and the key goes on to other handlers.
  useShortcut('new', () => openForm(null), { enabled: mayManage });
  useShortcut('newMaster', () => openForm(null), { enabled: mayManage });
  const editSelected = () => {
    if (!selected) return false;
    void edit(selected);
    return true;
  };
  useShortcut('edit', editSelected, { enabled: mayManage });
  useShortcut('editAlt', editSelected, { enabled: mayManage });
  useShortcut(
    'delete',
    () => {
      if (!selected || !deletable || isCatalogRow(selected)) return false;
      void remove(selected);
      return true;
    },
    { enabled: mayManage },
  );

  // Tab parameters: {mode: "new"} or {id: 42}, honoured on opening and on every new nonce.
  const { nonce, params } = tab;
  const mode = params.mode;
  const wantedId = idParam(params.id);
  useEffect(() => {
    if (!mayManage) return;
    if (mode === 'new') openForm(null);
    else if (wantedId !== null) openForm(wantedId);
  }, [nonce, mode, wantedId, mayManage, openForm]);

  // The row buttons call the latest handlers without rebuilding the columns (and every row).
  const rowHandlers = useRef({ edit, remove });
  rowHandlers.current = { edit, remove };

  const allColumns = useMemo<Column<MasterRow>[]>(() => {
    const actions: Column<MasterRow> = {
      key: '_actions',
      label: '',
      width: 70,
      align: 'right',
      csv: () => '',
      render: (row) => {
        const onCatalog = isCatalogRow(row);
        return (
          <span className="row-actions">
            {rowActions?.(row)}
            {mayManage ? (
              <button
                type="button"
                className="icon-btn"
                title={onCatalog ? 'Use in my shop & edit' : 'Edit (F4)'}
                aria-label={onCatalog ? 'Use in my shop & edit' : 'Edit (F4)'}
                onClick={() => {
                  setSelected(row);
                  void rowHandlers.current.edit(row);
                }}
              >
                <Pencil size={14} />
              </button>
            ) : null}
            {mayManage && deletable && !onCatalog ? (
              <button
                type="button"
                className="icon-btn danger"
                title="Delete (Ctrl+Y)"
                aria-label="Delete (Ctrl+Y)"
                onClick={() => {
                  setSelected(row);
                  void rowHandlers.current.remove(row);
                }}
              >
                <Trash2 size={14} />
              </button>
            ) : null}
          </span>
        );
      },
    };
    return [...columns, ...(catalog ? [catalogSourceColumn as Column<MasterRow>] : []), actions];
  }, [columns, catalog, rowActions, mayManage, deletable]);

  const table = pagedTableProps(paged);
  return (
    <div className="page">
      <PageHeader
        title={title}
        sub={sub}
        actions={
          headerActions || mayManage ? (
            <>
              {headerActions}
              {mayManage ? (
                <button type="button" className="btn btn-primary" title="New (Ctrl+N / F3)" onClick={() => openForm(null)}>
                  <Plus size={14} /> New {entity} <Kbd action="new" />
                </button>
              ) : null}
            </>
          ) : null
        }
      />
      <DataTable<MasterRow>
        {...table}
        search={table.search ? { ...table.search, placeholder: `Search ${title.toLowerCase()}…` } : undefined}
        columns={allColumns}
        tableId={path}
        exportName={title}
        toolbar={filters}
        rowClassName={rowClassName}
        onRowSelect={setSelected}
        onRowOpen={openRow}
      />
      <RecordForm
        key={form.opening}
        open={form.open}
        onClose={closeForm}
        path={path}
        fields={fields}
        id={form.id}
        title={entity}
        size={formSize}
        transform={transform}
        onSaved={onSaved}
      />
    </div>
  );
}
