// The branch's day at a glance: the server's figures laid out as tiles, two charts and two
// tables, each figure opening the screen behind it; refetched every minute.
import {
  AlertTriangle,
  Banknote,
  Boxes,
  CalendarClock,
  ClipboardList,
  HandCoins,
  Landmark,
  LoaderCircle,
  PackageMinus,
  PackageX,
  RefreshCw,
  Store,
  TrendingUp,
  Truck,
  Users,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { useList } from '../../core/data';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import type { TabParams } from '../../core/workspace';
import {
  cls,
  ErrorState,
  formatDateTime,
  formatMoney,
  formatMonth,
  formatQty,
  Loading,
  PageHeader,
  StatCard,
  toNumber,
  useShortcut,
  type StatColor,
} from '../../kit';
import { PaymentModeDonut } from './PaymentModeDonut';
import { SalesTrendChart } from './SalesTrendChart';
import { bigMoney, billsText, countText, donutSlices, expiryMark, tileMoney, trendPoints } from './dashboard-rules';
import { useModuleLinks, type ModuleLinks } from './use-module-links';
import './dashboard.css';

interface DashboardSummary {
  cards?: Record<string, unknown>;
  sales_trend?: unknown;
  payment_modes?: unknown;
  expiring?: Array<{ item_name?: string; batch_no?: string; expiry_date?: string; quantity?: unknown }>;
  top_items?: Array<{ item_id?: unknown; name?: string; qty?: unknown; amount?: unknown }>;
}

interface Tile {
  label: string;
  value: (cards: Record<string, unknown>) => string;
  color: StatColor;
  icon: LucideIcon;
  opens: string;
  params?: TabParams;
  sub?: (cards: Record<string, unknown>) => string;
}

const MAIN_TILES: readonly Tile[] = [
  { label: 'Today Sales', value: (c) => bigMoney(c.today_sales), sub: (c) => billsText(c.today_bills), color: 'green', icon: TrendingUp, opens: 'sales-history' },
  { label: 'Purchase', value: (c) => bigMoney(c.today_purchase), sub: () => 'Today', color: 'blue', icon: Truck, opens: 'purchase-history' },
  { label: 'Stock Value', value: (c) => bigMoney(c.stock_value), sub: () => 'At cost', color: 'purple', icon: Boxes, opens: 'stock' },
  { label: 'Outstanding (Customer)', value: (c) => bigMoney(c.customer_outstanding), sub: () => 'Receivable', color: 'orange', icon: Users, opens: 'ledger', params: { partyType: 'customer' } },
  { label: 'Outstanding (Supplier)', value: (c) => bigMoney(c.supplier_outstanding), sub: () => 'Payable', color: 'red', icon: HandCoins, opens: 'ledger', params: { partyType: 'supplier' } },
];

const MINI_TILES: readonly Tile[] = [
  { label: 'Near Expiry', value: (c) => countText(c.near_expiry), color: 'orange', icon: CalendarClock, opens: 'stock', params: { filter: 'near_expiry' } },
  { label: 'Low Stock', value: (c) => countText(c.low_stock), color: 'yellow', icon: PackageMinus, opens: 'stock', params: { filter: 'low' } },
  { label: 'Expired', value: (c) => countText(c.expired), color: 'red', icon: PackageX, opens: 'stock', params: { filter: 'expired' } },
  { label: 'Profit', value: (c) => tileMoney(c.gross_profit_today), color: 'green', icon: TrendingUp, opens: 'sales-history' },
  { label: 'Out of Stock', value: (c) => countText(c.out_of_stock), color: 'red', icon: PackageX, opens: 'stock', params: { filter: 'out' } },
  { label: 'Cash in Hand', value: (c) => tileMoney(c.cash_in_hand), color: 'teal', icon: Wallet, opens: 'ledger' },
  { label: 'Bank / Digital', value: (c) => tileMoney(c.bank_balance), color: 'blue', icon: Landmark, opens: 'ledger' },
  { label: 'Pending POs', value: (c) => countText(c.pending_purchase_orders), color: 'purple', icon: ClipboardList, opens: 'purchase-orders' },
  { label: 'Salary Due', value: (c) => countText(c.salary_due), color: 'slate', icon: Banknote, opens: 'payroll' },
];

export function MiniTile({ icon: Icon, label, value, color, onClick }: { icon: LucideIcon; label: string; value: string; color: StatColor; onClick?: () => void }) {
  return (
    <button type="button" className={cls('mini-tile', `mini-${color}`)} onClick={onClick} disabled={!onClick}>
      <Icon size={18} aria-hidden />
      <span className="mini-label">{label}</span>
      <span className="mini-value">{value}</span>
    </button>
  );
}

export function EmptyShopBanner({ links }: { links: ModuleLinks }) {
  const may = links.allowed('default-masters');
  const masters = useList<{ data?: { shop?: { items?: unknown } } }>(may ? '/default-masters' : null, null, { staleTime: 300_000 });
  if (!may || !masters.data || masters.isError || toNumber(masters.data.data?.shop?.items) > 0) return null;
  return (
    <div className="dash-banner" role="note">
      <span>
        <b>Your shop has no medicines yet.</b> Import the Quillmere default masters (companies, suppliers, categories, ~60,000
        medicines) or bring your own data from SM / Excel.
      </span>
      <span className="dash-banner-actions">
        <button type="button" className="btn btn-primary btn-sm" onClick={() => links.open('default-masters')}>
          Default masters
        </button>
        {links.allowed('imports') ? (
          <button type="button" className="btn btn-sm" onClick={() => links.open('imports', { source: 'samarth' })}>
            Import from SM / Excel
          </button>
        ) : null}
      </span>
    </div>
  );
}

function Card({ title, children, actions }: { title: ReactNode; children: ReactNode; actions?: ReactNode }) {
  return (
    <section className="card dash-card">
      <div className="dash-card-head">
        <h3>{title}</h3>
        {actions}
      </div>
      {children}
    </section>
  );
}

function ExpiringBatchesCard({ rows, links }: { rows: NonNullable<DashboardSummary['expiring']>; links: ModuleLinks }) {
  const openExpiry = links.linkTo('expiry');
  return (
    <Card
      title={
        <>
          <AlertTriangle size={16} aria-hidden /> Expiring within 90 days
        </>
      }
      actions={
        openExpiry ? (
          <button type="button" className="btn btn-sm" onClick={openExpiry}>
            Open Expiry
          </button>
        ) : null
      }
    >
      {rows.length === 0 ? (
        <div className="state state-empty">No batches expiring in the next 90 days.</div>
      ) : (
        <table className="table dash-table">
          <thead>
            <tr>
              <th>Item</th>
              <th>Batch</th>
              <th>Expiry</th>
              <th className="num">Qty</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => {
              const mark = expiryMark(r.expiry_date);
              return (
                <tr key={`${r.batch_no ?? ''}-${i}`} className={cls(mark.tone && `row-${mark.tone}`)} onDoubleClick={openExpiry}>
                  <td>{r.item_name}</td>
                  <td className="mono">{r.batch_no}</td>
                  <td title={r.expiry_date}>
                    {formatMonth(r.expiry_date)}
                    <small className="muted">{mark.note}</small>
                  </td>
                  <td className="num">{formatQty(r.quantity)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </Card>
  );
}

function TopItemsCard({ rows }: { rows: NonNullable<DashboardSummary['top_items']> }) {
  return (
    <Card
      title={
        <>
          <TrendingUp size={16} aria-hidden /> Top selling items - last 30 days
        </>
      }
    >
      {rows.length === 0 ? (
        <div className="state state-empty">No sales in the last 30 days.</div>
      ) : (
        <table className="table dash-table">
          <thead>
            <tr>
              <th className="dash-rank">#</th>
              <th>Item</th>
              <th className="num">Qty</th>
              <th className="num">Amount</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={String(r.item_id ?? i)}>
                <td className="dash-rank muted">{i + 1}</td>
                <td>{r.name}</td>
                <td className="num">{formatQty(r.qty)}</td>
                <td className="num">{formatMoney(r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}

function Figures({ summary, links }: { summary: DashboardSummary; links: ModuleLinks }) {
  const cards = summary.cards ?? {};
  const points = trendPoints(summary.sales_trend);
  return (
    <>
      <div className="dash-main-tiles">
        {MAIN_TILES.map((t) => (
          <StatCard key={t.label} label={t.label} value={t.value(cards)} sub={t.sub?.(cards)} color={t.color} icon={t.icon} onClick={links.linkTo(t.opens, t.params)} />
        ))}
      </div>
      <div className="dash-mini-tiles">
        {MINI_TILES.map((t) => (
          <MiniTile key={t.label} label={t.label} value={t.value(cards)} color={t.color} icon={t.icon} onClick={links.linkTo(t.opens, t.params)} />
        ))}
      </div>
      <div className="dash-pair dash-charts">
        <Card
          title={
            <>
              Sales Trend <small className="muted">sales vs purchase, last 14 days</small>
            </>
          }
          actions={
            <span className="viz-legend">
              <span>
                <span className="viz-swatch" style={{ background: 'var(--viz-1)' }} /> Sales
              </span>
              <span>
                <span className="viz-swatch" style={{ background: 'var(--viz-2)' }} /> Purchase
              </span>
            </span>
          }
        >
          <SalesTrendChart points={points} />
        </Card>
        <Card title="Payment modes - this month">
          <PaymentModeDonut donut={donutSlices(summary.payment_modes)} />
        </Card>
      </div>
      <div className="dash-pair dash-tables">
        <ExpiringBatchesCard rows={Array.isArray(summary.expiring) ? summary.expiring : []} links={links} />
        <TopItemsCard rows={Array.isArray(summary.top_items) ? summary.top_items : []} />
      </div>
    </>
  );
}

export default function DashboardScreen() {
  const { session } = useAuth();
  const links = useModuleLinks();
  const query = useList<{ data?: DashboardSummary }>('/dashboard', null, { refetchInterval: 60_000, staleTime: 30_000 });
  useShortcut('reports', () => {
    const go = links.linkTo('reports');
    if (!go) return false;
    go();
    return true;
  });
  const branch = session?.branch?.name ?? session?.company?.name ?? '';
  const summary = query.data?.data;
  const busy = query.isFetching;

  let body: ReactNode;
  if (!summary && query.isPending) body = <Loading label="Loading dashboard…" />;
  else if (!summary && query.isError) body = <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  else
    body = (
      <>
        {query.isError ? (
          <div className="dash-warning" role="alert" title={errorMessage(query.error)}>
            Could not refresh - showing last loaded figures.
          </div>
        ) : null}
        <EmptyShopBanner links={links} />
        {summary ? <Figures summary={summary} links={links} /> : null}
      </>
    );

  const action = (key: string, label: string, newInstance = false) =>
    links.allowed(key) ? (
      <button type="button" className="btn btn-sm" onClick={() => links.open(key, undefined, newInstance ? { newInstance: true } : undefined)}>
        {label}
      </button>
    ) : null;

  return (
    <div className="page dashboard">
      <div className="dash-branch-bar">
        <Store size={16} aria-hidden /> <b>{branch}</b>
        <span className="muted">FY {session?.financial_year?.name ?? '-'}</span>
      </div>
      <PageHeader
        title="Quick Dashboard"
        sub={
          <>
            {session?.branch?.name ?? ''}
            {query.dataUpdatedAt > 0 ? ` · updated ${formatDateTime(query.dataUpdatedAt)}` : ''}
          </>
        }
        actions={
          <>
            {action('sales-entry', 'New Sale', true)}
            {action('purchase-entry', 'New Purchase', true)}
            {action('imports', 'Import Center')}
            <button
              type="button"
              className="btn btn-sm"
              disabled={busy}
              title="Refresh (auto-refreshes every 60 s)"
              onClick={() => void query.refetch()}
            >
              {busy ? <LoaderCircle size={14} className="spin" aria-hidden /> : <RefreshCw size={14} aria-hidden />} Refresh
            </button>
          </>
        }
      />
      {body}
    </div>
  );
}
