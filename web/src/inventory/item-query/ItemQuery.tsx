// The item query: products by company, initial letter and name on the left; everything
// about the selected one on the right, with its earlier purchases, orders and sales on keys.
import { useEffect, useMemo, useState } from 'react';
import { useList, useOne } from '../../core/data';
import type { Id } from '../../core/records';
import { useTab } from '../../core/workspace';
import {
  AutoTable,
  Combobox,
  DataTable,
  ErrorState,
  Kbd,
  Loading,
  PageHeader,
  SubTabs,
  cls,
  formatDate,
  formatNumber,
  formatQty,
  toNumber,
  useShortcut,
  type Column,
} from '../../kit';
import { QueryHistoryModal } from './QueryHistoryModal';
import { YearlyStatusTable } from './YearlyStatusTable';
import { HISTORY_ACTIONS, LETTERS, productParams, stockText, type HistoryKind } from './item-query';
import './item-query.css';

interface ProductRow {
  id: Id;
  code?: string | null;
  name: string;
  pack_size?: string | null;
  stock: number;
  loose: number;
  company_name?: string | null;
}

type Row = Record<string, unknown>;

interface ItemQueryDetail {
  item: {
    id: Id;
    name: string;
    pack_size?: string | null;
    code?: string | null;
    location?: string | null;
    company?: string | null;
    mrp?: number | null;
    sale_rate?: number | null;
    gst_rate?: number | null;
    hsn_code?: string | null;
    min_stock?: number | null;
    max_stock?: number | null;
    generic?: string | null;
    composition?: string | null;
    schedule?: string | null;
  };
  stock: number;
  loose: number;
  last_received?: string | null;
  last_sold?: string | null;
  batches?: Row[];
  suppliers?: Row[];
  current_status?: { year: string; rows: { label: string; quantity: number; loose: number }[] } | null;
  similar?: Row[];
}

type SubTab = 'batches' | 'suppliers' | 'yearly' | 'current' | 'similar';

const COLUMNS: Column<ProductRow>[] = [
  { key: 'code', label: 'Code' },
  { key: 'name', label: 'Product Name' },
  { key: 'pack_size', label: 'Packing' },
  { key: 'stock', label: 'Stock', type: 'qty' },
  { key: 'loose', label: 'Loose', type: 'qty' },
  { key: 'company_name', label: 'Company Name' },
];

function itemIdParam(value: unknown): Id | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isInteger(n) && n > 0 ? n : null;
}

function Detail({ detail, onSelect }: { detail: ItemQueryDetail; onSelect: (id: Id) => void }) {
  const [tab, setTab] = useState<SubTab>('batches');
  const it = detail.item;
  const tabs: { value: SubTab; label: string }[] = [
    { value: 'batches', label: 'Batchwise Details' },
    { value: 'suppliers', label: 'Supplier details' },
    { value: 'yearly', label: 'Yearly Status' },
    ...(detail.current_status ? [{ value: 'current' as const, label: 'Current Status' }] : []),
    { value: 'similar', label: 'Similar products' },
  ];
  return (
    <>
      <div className="card iq-card">
        <div className="card-title">
          {it.name} <span className="muted small">{it.pack_size}</span>
        </div>
        <div className="iq-facts">
          <div>
            Product Code: <b>{it.code}</b>
          </div>
          <div>
            Location: <b>{it.location || '-'}</b>
          </div>
          <div>Company: {it.company || '-'}</div>
          <div>
            Stock: <b>{stockText(detail.stock, detail.loose)}</b>
          </div>
          <div>
            MRP: {formatNumber(toNumber(it.mrp))} · Rate {formatNumber(toNumber(it.sale_rate))}
          </div>
          <div>
            GST {formatQty(it.gst_rate ?? 0)}% · HSN {it.hsn_code || '-'}
          </div>
          <div>Last Recd: {formatDate(detail.last_received)}</div>
          <div>Last Sold: {formatDate(detail.last_sold)}</div>
          <div>
            Min/Max: {formatQty(it.min_stock ?? 0)} / {formatQty(it.max_stock ?? 0)}
          </div>
          <div className="iq-wide">
            Generic: {it.generic || '-'}
            {it.composition ? ` (${it.composition})` : ''}
            {it.schedule ? ` · Schedule ${it.schedule}` : ''}
          </div>
        </div>
        <div className="muted small iq-keys">
          <Kbd k="F2" /> PrvPur · <Kbd k="F4" /> PrvOrd · <Kbd k="F6" /> PrvSale
        </div>
      </div>
      <SubTabs<SubTab> value={tabs.some((t) => t.value === tab) ? tab : 'batches'} onChange={setTab} items={tabs} />
      {tab === 'batches' ? <AutoTable rows={detail.batches ?? []} id="iq-batches" hide={['id', 'sr_no']} /> : null}
      {tab === 'suppliers' ? <AutoTable rows={detail.suppliers ?? []} id="iq-suppliers" hide={['supplier_id']} /> : null}
      {tab === 'yearly' ? <YearlyStatusTable itemId={it.id} /> : null}
      {tab === 'current' && detail.current_status ? (
        <table className="table iq-current">
          <thead>
            <tr>
              <th>{detail.current_status.year}</th>
              <th className="num">Quantity</th>
              <th className="num">Loose</th>
            </tr>
          </thead>
          <tbody>
            {detail.current_status.rows.map((r) => (
              <tr key={r.label}>
                <td>{r.label}</td>
                <td className="num">{formatQty(r.quantity)}</td>
                <td className="num">{toNumber(r.loose) ? formatQty(r.loose) : ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      {tab === 'similar' ? (
        <AutoTable rows={detail.similar ?? []} id="iq-similar" hide={['id', 'is_self']} onRowOpen={(row) => onSelect(row.id as Id)} />
      ) : null}
    </>
  );
}

export default function ItemQuery() {
  const { params, nonce } = useTab();
  const [letter, setLetter] = useState('All');
  const [company, setCompany] = useState<{ id: number; label: string } | null>(null);
  const [name, setName] = useState('');
  const [selected, setSelected] = useState<Id | null>(() => itemIdParam(params.itemId));
  const [history, setHistory] = useState<HistoryKind | null>(null);

  useEffect(() => {
    const asked = itemIdParam(params.itemId);
    if (asked != null) setSelected(asked);
  }, [params.itemId, nonce]);

  const listParams = useMemo(() => productParams(letter, company?.id ?? null, name), [letter, company, name]);
  const products = useList<{ data?: ProductRow[] }>('/query/products', listParams);
  const rows = products.data?.data ?? [];
  const current = selected ?? rows[0]?.id ?? null;
  const detail = useOne<ItemQueryDetail>('/query/items', current);

  for (const [action, kind] of HISTORY_ACTIONS) {
    // A fixed list: the hooks run in the same order on every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useShortcut(action, () => {
      if (current == null) return false;
      setHistory(kind);
      return true;
    });
  }

  return (
    <div className="page item-query">
      <PageHeader title="Display Item Stock/Rate and other details">
        <div className="iq-filters">
          <Combobox
          path="/manufacturers"
          placeholder="All Companies"
          value={company?.id ?? null}
          valueLabel={company?.label ?? null}
          onChange={(id, option) => setCompany(id == null ? null : { id: Number(id), label: option?.label ?? String(id) })}
        />
          <input className="input" placeholder="Product name…" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </div>
      </PageHeader>
      <div className="iq-letters">
        {LETTERS.map((l) => (
          <button key={l} type="button" className={cls('btn btn-sm', l === letter && 'btn-primary')} onClick={() => setLetter(l)}>
            {l}
          </button>
        ))}
      </div>
      <div className="iq-columns">
        <div className="iq-left">
          <DataTable<ProductRow>
            tableId="item-query-products"
            columns={COLUMNS}
            rows={rows}
            rowKey={(r) => r.id}
            loading={products.isLoading}
            fetching={products.isFetching}
            error={products.isError ? products.error : undefined}
            onRetry={() => void products.refetch()}
            maxHeight={460}
            rowClassName={(r) => (r.id === current ? 'row-selected' : undefined)}
            onRowSelect={(r) => r && setSelected(r.id)}
            onRowOpen={(r) => setSelected(r.id)}
          />
        </div>
        <div className="iq-right">
          {detail.isError ? (
            <ErrorState error={detail.error} onRetry={() => void detail.refetch()} />
          ) : detail.data && current != null ? (
            <Detail detail={detail.data} onSelect={setSelected} />
          ) : current != null ? (
            <Loading />
          ) : null}
        </div>
      </div>
      {history && current != null ? <QueryHistoryModal itemId={current} kind={history} onClose={() => setHistory(null)} /> : null}
    </div>
  );
}
