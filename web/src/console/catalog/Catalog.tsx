import { Check, Plus, Trash2, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidatePrefixes, useList, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import {
  Badge,
  DataTable,
  PageHeader,
  SubTabs,
  formatDateTime,
  formatNumber,
  pagedRowsProps,
  useDialogs,
  useToast,
  type Column,
} from '../../kit';
import { ADMIN_BASE, adminDelete, adminPost, useAdminAction } from '../api';
import { AddCatalogEntryDialog } from './AddCatalogEntryDialog';
import {
  CATALOG_KINDS,
  STATUS_TONE,
  entryActions,
  sourceText,
  type CatalogEntry,
  type CatalogKind,
  type CatalogStats,
} from './catalog';
import './catalog.css';

const STATUS_OPTIONS = [
  { value: '', label: 'All' },
  { value: 'pending', label: 'Pending approval' },
  { value: 'approved', label: 'Approved' },
  { value: 'rejected', label: 'Rejected' },
];

const joinPresent = (...parts: (string | null | undefined)[]) => parts.filter(Boolean).join(' · ');

/** Columns that only one kind has, between "Name" and "Source". */
function kindColumns(kind: CatalogKind): Column<CatalogEntry>[] {
  if (kind === 'items')
    return [
      { key: 'manufacturer', label: 'Company' },
      { key: 'pack', label: 'Pack' },
      { key: 'composition', label: 'Composition' },
      { key: 'mrp', label: 'MRP', type: 'number', render: (row) => formatNumber(Number(row.mrp ?? 0)) },
      { key: 'is_default', label: 'In new shops', render: (row) => (row.is_default ? '✓' : ''), csv: (row) => (row.is_default ? '✓' : '') },
    ];
  if (kind === 'category')
    return [
      { key: 'code', label: 'Code' },
      {
        key: 'max_discount',
        label: 'Max Disc %',
        render: (row) => (row.data?.max_discount == null ? '' : String(row.data.max_discount)),
        csv: (row) => (row.data?.max_discount == null ? '' : String(row.data.max_discount)),
      },
    ];
  return [
    {
      key: 'contact',
      label: 'Address / phone',
      render: (row) => joinPresent(row.data?.address, row.data?.phone),
      csv: (row) => joinPresent(row.data?.address, row.data?.phone),
    },
  ];
}

/** The platform's shared catalogue by kind, with shop submissions to approve. */
export default function Catalog() {
  const toast = useToast();
  const client = useQueryClient();
  const { confirm } = useDialogs();
  const { run, busy } = useAdminAction();
  const [kind, setKind] = useState<CatalogKind>('items');
  const [status, setStatus] = useState('');
  const [adding, setAdding] = useState(false);
  const [pruning, setPruning] = useState(false);
  const stats = useList<{ data?: CatalogStats }>(`${ADMIN_BASE}/catalog/stats`);
  const extra = useMemo(() => ({ status }), [status]);
  const paged = usePaged<CatalogEntry>(`${ADMIN_BASE}/catalog/${kind}`, extra, { per_page: 50 });
  const current = CATALOG_KINDS.find((k) => k.key === kind)!;

  const approve = (row: CatalogEntry) =>
    void run(
      () => adminPost(`/catalog/${kind}/${row.id}/approve`),
      'Approved - every shop can now use it from the catalogue (no copies are made)',
    );
  const reject = (row: CatalogEntry) =>
    void run(() => adminPost(`/catalog/${kind}/${row.id}/reject`), 'Rejected - it stays only with the shop that added it');
  const remove = async (row: CatalogEntry) => {
    const yes = await confirm(`Remove ${row.name} from the catalogue? Shops keep their own copy.`, { danger: true });
    if (yes) await run(() => adminDelete(`/catalog/${kind}/${row.id}`));
  };

  const freeUp = async () => {
    setPruning(true);
    try {
      const dry = await adminPost('/catalog/prune', { dry_run: true });
      const n = Number((dry.data as { data?: { count?: number } })?.data?.count ?? 0);
      if (!n) {
        toast.info('Nothing to clean - online shops hold only the catalogue medicines they use.');
        return;
      }
      const yes = await confirm(
        `Remove ${n.toLocaleString('en-IN')} catalogue medicine copies that online shops never used? They stay searchable in the catalogue and come back automatically when a shop uses them.`,
        { danger: true, confirmText: 'Free up storage' },
      );
      if (!yes) return;
      // It may take long: no time-out.
      const done = await apiClient.post(`${ADMIN_BASE}/catalog/prune`, {}, { timeout: 0 });
      const removed = Number((done.data as { data?: { count?: number } })?.data?.count ?? 0);
      toast.success(`Removed ${removed.toLocaleString('en-IN')} unused copies`);
      await invalidatePrefixes(client, ADMIN_BASE);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setPruning(false);
    }
  };

  const columns: Column<CatalogEntry>[] = [
    { key: 'name', label: 'Name', render: (row) => <strong>{row.name}</strong>, csv: (row) => row.name },
    ...kindColumns(kind),
    { key: 'source', label: 'Source', render: (row) => sourceText(row), csv: (row) => sourceText(row) },
    {
      key: 'status',
      label: 'Status',
      render: (row) => <Badge tone={STATUS_TONE[row.status] ?? 'gray'}>{row.status}</Badge>,
      csv: (row) => row.status,
    },
    {
      key: 'created_at',
      label: 'Added',
      render: (row) => (row.created_at ? formatDateTime(row.created_at) : ''),
      csv: (row) => row.created_at ?? '',
    },
    {
      key: 'actions',
      label: '',
      align: 'right',
      csv: () => '',
      render: (row) => (
        <span className="row-actions">
          {entryActions(row).map((action) =>
            action === 'approve' ? (
              <button
                key={action}
                type="button"
                className="icon-btn"
                disabled={busy}
                title="Approve - shared catalogue for every shop (used on demand, not copied)"
                aria-label={`Approve ${row.name}`}
                onClick={() => approve(row)}
              >
                <Check size={14} aria-hidden="true" />
              </button>
            ) : action === 'reject' ? (
              <button
                key={action}
                type="button"
                className="icon-btn"
                disabled={busy}
                title="Reject"
                aria-label={`Reject ${row.name}`}
                onClick={() => reject(row)}
              >
                <X size={14} aria-hidden="true" />
              </button>
            ) : (
              <button
                key={action}
                type="button"
                className="icon-btn danger"
                disabled={busy}
                title="Remove"
                aria-label={`Remove ${row.name}`}
                onClick={() => void remove(row)}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            ),
          )}
        </span>
      ),
    },
  ];

  const counts = stats.data?.data ?? {};
  return (
    <section className="page sa-catalog">
      <PageHeader
        title="Master Catalogue"
        sub="Ready-made medicines, companies, suppliers and categories shared by every shop. Online shops search it directly and a medicine is copied into a shop only when first used; Shop Servers receive a share of it and sync new approvals daily. What a shop adds comes here for approval."
        actions={
          <>
            <button
              type="button"
              className="btn"
              title="Delete medicine copies online shops imported but never used"
              disabled={pruning}
              onClick={() => void freeUp()}
            >
              Free up storage
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
              <Plus size={14} aria-hidden="true" /> Add {current.singular}
            </button>
          </>
        }
      />
      <SubTabs<CatalogKind>
        value={kind}
        onChange={(value) => {
          setKind(value);
          setStatus('');
          paged.setPage(1);
        }}
        items={CATALOG_KINDS.map((k) => {
          const c = counts[k.key];
          return {
            value: k.key,
            label: (
              <>
                {k.label} <span className="muted small">{(c?.total ?? 0).toLocaleString('en-IN')}</span>
                {(c?.pending ?? 0) > 0 ? (
                  <>
                    {' '}
                    <Badge tone="yellow">{c?.pending} pending</Badge>
                  </>
                ) : null}
              </>
            ),
          };
        })}
      />
      <DataTable<CatalogEntry>
        tableId={`sa-catalog-${kind}`}
        exportName={`catalog-${kind}`}
        columns={columns}
        {...pagedRowsProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: `Search ${current.label.toLowerCase()}…` }}
        toolbar={
          <select
            className="input input-sm"
            aria-label="Status"
            value={status}
            onChange={(e) => {
              setStatus(e.target.value);
              paged.setPage(1);
            }}
          >
            {STATUS_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        }
        emptyText="Nothing in the catalogue here."
      />
      <p className="muted small">
        Medicine data: A-Z Medicine Dataset of India (CC BY-SA 4.0). Categories and suppliers as seen in SM.
      </p>
      <AddCatalogEntryDialog key={kind} kind={kind} open={adding} onClose={() => setAdding(false)} />
    </section>
  );
}
