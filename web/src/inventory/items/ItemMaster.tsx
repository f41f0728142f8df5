// "Item Master": the shop's medicines beside the catalogue's, one keyboard form for every
// field, and an item's history and alternatives. Rights here only hide controls.
import { BookOpen, Boxes, History, Pencil, Plus, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useDelete, usePaged } from '../../core/data';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  Checkbox,
  DataTable,
  Kbd,
  PageHeader,
  ScheduleBadges,
  StatusBadge,
  catalogSourceColumn,
  cls,
  formatQty,
  isCatalogRow,
  pagedTableProps,
  useAdoptCatalogRow,
  useDialogs,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import { AlternativesModal } from './AlternativesModal';
import { ItemForm } from './ItemForm';
import { ItemHistoryModal, type HistoryItem, type HistoryType } from './ItemHistoryModal';
import { itemIdParam, itemRowClass, type ItemRow } from './item-rows';

interface FormState {
  open: boolean;
  id: number | null;
  opening: number;
}

const ELLIPSIS_260 = {
  display: 'inline-block',
  maxWidth: 260,
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  verticalAlign: 'bottom',
} as const;

const itemOf = (row: ItemRow): HistoryItem | null =>
  !isCatalogRow(row) && typeof row.id === 'number' && row.id > 0 ? { id: row.id, name: row.name } : null;

export default function ItemMaster() {
  const { can } = useAuth();
  const mayManage = can('masters.manage');
  const mayStock = can('inventory.view');
  const toast = useToast();
  const dialogs = useDialogs();
  const tab = useTab();
  const { open } = tab;
  const adopt = useAdoptCatalogRow('/items');
  const remover = useDelete('/items');

  const [activeOnly, setActiveOnly] = useState(false);
  const params = useMemo(() => (activeOnly ? { active: 1 } : { with_catalog: 1 }), [activeOnly]);
  const paged = usePaged<ItemRow>('/items', params);
  const { setPage } = paged;

  const [selected, setSelected] = useState<ItemRow | null>(null);
  const [form, setForm] = useState<FormState>({ open: false, id: null, opening: 0 });
  const [history, setHistory] = useState<{ item: HistoryItem; type: HistoryType } | null>(null);
  const [alternatives, setAlternatives] = useState<HistoryItem | null>(null);
  const openForm = useCallback((id: number | null) => setForm((f) => ({ open: true, id, opening: f.opening + 1 })), []);
  const closeForm = useCallback(() => setForm((f) => ({ ...f, open: false })), []);
  const busy = useRef(false);

  const edit = useCallback(
    async (row: ItemRow) => {
      if (busy.current) return;
      if (!isCatalogRow(row)) {
        const item = itemOf(row);
        if (item) openForm(item.id);
        return;
      }
      busy.current = true;
      try {
        const id = await adopt(row);
        if (typeof id === 'number' && id > 0) openForm(id);
      } finally {
        busy.current = false;
      }
    },
    [adopt, openForm],
  );

  const remove = useCallback(
    async (row: ItemRow) => {
      const item = itemOf(row);
      if (busy.current || !item) return;
      busy.current = true;
      try {
        const yes = await dialogs.confirm(`Delete item "${row.name ?? ''}"?`, { danger: true, confirmText: 'Delete' });
        if (!yes) return;
        await remover.mutateAsync(item.id);
        toast.success('Item deleted');
        setSelected((current) => (current && current.id === item.id ? null : current));
      } catch (error) {
        toast.error(errorMessage(error));
      } finally {
        busy.current = false;
      }
    },
    [dialogs, remover, toast],
  );

  const showHistory = useCallback((row: ItemRow | null, type: HistoryType) => {
    const item = row ? itemOf(row) : null;
    if (!item) return false;
    setHistory({ item, type });
    return true;
  }, []);
  const showAlternatives = useCallback((row: ItemRow | null) => {
    const item = row ? itemOf(row) : null;
    if (!item) return false;
    setAlternatives(item);
    return true;
  }, []);

  const openRow = useCallback(
    (row: ItemRow) => {
      setSelected(row);
      if (mayManage) void edit(row);
      else showHistory(row, 'sale');
    },
    [mayManage, edit, showHistory],
  );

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
      if (!selected || !itemOf(selected)) return false;
      void remove(selected);
      return true;
    },
    { enabled: mayManage },
  );
  useShortcut(
    'stock',
    () => {
      if (!selected) return false;
      open('stock');
      return true;
    },
    { enabled: mayStock },
  );
  useShortcut('purchaseHistory', () => showHistory(selected, 'purchase'), { enabled: !history });
  useShortcut('salesHistory', () => showHistory(selected, 'sale'), { enabled: !history });
  useShortcut('genericQuery', () => showAlternatives(selected));

  // Tab parameters: {mode: "new"} or {id: 42}, for managers only, on opening and on every nonce.
  const { nonce } = tab;
  const mode = tab.params.mode;
  const wantedId = itemIdParam(tab.params.id);
  useEffect(() => {
    if (!mayManage) return;
    if (mode === 'new') openForm(null);
    else if (wantedId !== null) openForm(wantedId);
  }, [nonce, mode, wantedId, mayManage, openForm]);

  const handlers = useRef({ edit, remove, showHistory, showAlternatives });
  handlers.current = { edit, remove, showHistory, showAlternatives };

  const columns = useMemo<Column<ItemRow>[]>(
    () => [
      {
        key: 'name',
        label: 'Name',
        sortable: true,
        render: (r) => (
          <>
            {r.name} <ScheduleBadges schedule={r.schedule} rx={r.prescription_required} />
            {r.is_narcotic ? (
              <Badge tone="red" title="Narcotic">
                N
              </Badge>
            ) : null}
          </>
        ),
        csv: (r) => r.name ?? '',
      },
      { key: 'code', label: 'Code', sortable: true, width: 90 },
      { key: 'barcode', label: 'Barcode', hidden: true },
      {
        key: 'composition',
        label: 'Composition',
        render: (r) => (
          <span style={ELLIPSIS_260} title={r.composition ?? undefined}>
            {r.composition}
          </span>
        ),
        csv: (r) => r.composition ?? '',
      },
      { key: 'manufacturer', label: 'Manufacturer', render: (r) => r.manufacturer?.name ?? '', csv: (r) => r.manufacturer?.name ?? '' },
      { key: 'category', label: 'Category', hidden: true, render: (r) => r.category?.name ?? '', csv: (r) => r.category?.name ?? '' },
      { key: 'pack_size', label: 'Pack' },
      { key: 'mrp', label: 'MRP', type: 'money', sortable: true },
      { key: 'sale_rate', label: 'Rate', type: 'money', sortable: true },
      {
        key: 'gst_rate',
        label: 'GST%',
        align: 'right',
        render: (r) => (r.gst_rate === null || r.gst_rate === undefined ? '' : String(Number(r.gst_rate))),
        csv: (r) => Number(r.gst_rate ?? 0),
      },
      { key: 'rack', label: 'Rack' },
      {
        key: 'stock',
        label: 'Stock',
        align: 'right',
        render: (r) => <span className={Number(r.stock ?? 0) <= 0 ? 'neg' : undefined}>{formatQty(r.stock ?? 0)}</span>,
        csv: (r) => Number(r.stock ?? 0),
      },
      {
        key: 'is_active',
        label: 'Status',
        render: (r) => <StatusBadge status={r.is_active === false ? 'inactive' : 'active'} />,
        csv: (r) => (r.is_active === false ? 'Inactive' : 'Active'),
      },
      catalogSourceColumn as Column<ItemRow>,
      {
        key: '_actions',
        label: '',
        align: 'right',
        csv: () => '',
        render: (row) => {
          const onCatalog = isCatalogRow(row);
          const act = (fn: () => void) => () => {
            setSelected(row);
            fn();
          };
          return (
            <span className="row-actions">
              {mayStock ? (
                <button type="button" className="icon-btn" title="Stock (F6)" aria-label="Stock (F6)" onClick={act(() => open('stock'))}>
                  <Boxes size={14} />
                </button>
              ) : null}
              {!onCatalog ? (
                <>
                  <button
                    type="button"
                    className="icon-btn"
                    title="Sales / purchase history (F10 / F7)"
                    aria-label="Sales / purchase history (F10 / F7)"
                    onClick={act(() => handlers.current.showHistory(row, 'sale'))}
                  >
                    <History size={14} />
                  </button>
                  <button
                    type="button"
                    className="icon-btn"
                    title="Alternatives (Alt+G)"
                    aria-label="Alternatives (Alt+G)"
                    onClick={act(() => handlers.current.showAlternatives(row))}
                  >
                    <BookOpen size={14} />
                  </button>
                </>
              ) : null}
              {mayManage ? (
                <button
                  type="button"
                  className="icon-btn"
                  title={onCatalog ? 'Use in my shop & edit' : 'Edit (F4)'}
                  aria-label={onCatalog ? 'Use in my shop & edit' : 'Edit (F4)'}
                  onClick={act(() => void handlers.current.edit(row))}
                >
                  <Pencil size={14} />
                </button>
              ) : null}
              {mayManage && !onCatalog ? (
                <button
                  type="button"
                  className="icon-btn danger"
                  title="Delete (Ctrl+Y)"
                  aria-label="Delete (Ctrl+Y)"
                  onClick={act(() => void handlers.current.remove(row))}
                >
                  <Trash2 size={14} />
                </button>
              ) : null}
            </span>
          );
        },
      },
    ],
    [mayManage, mayStock, open],
  );

  const table = pagedTableProps(paged);
  return (
    <div className="page">
      <PageHeader
        title="Item Master"
        sub="Medicines & products"
        actions={
          mayManage ? (
            <button type="button" className="btn btn-primary" title="New item (Ctrl+N / F3)" onClick={() => openForm(null)}>
              <Plus size={14} /> New item <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <DataTable<ItemRow>
        {...table}
        search={table.search ? { ...table.search, placeholder: 'Search name / code / barcode / composition / generic…' } : undefined}
        columns={columns}
        rowKey={(r, i) => (isCatalogRow(r) ? `c${String(r.catalog_id)}` : String(r.id ?? i))}
        tableId="/items"
        exportName="Items"
        toolbar={
          <Checkbox
            label="Active only"
            checked={activeOnly}
            onChange={(on) => {
              setActiveOnly(on);
              setPage(1);
            }}
          />
        }
        rowClassName={(r) => cls(itemRowClass(r))}
        onRowSelect={setSelected}
        onRowOpen={openRow}
      />
      <ItemForm key={form.opening} open={form.open} id={form.id} onClose={closeForm} />
      {history ? <ItemHistoryModal item={history.item} type={history.type} onClose={() => setHistory(null)} /> : null}
      {alternatives ? <AlternativesModal item={alternatives} onClose={() => setAlternatives(null)} /> : null}
    </div>
  );
}
