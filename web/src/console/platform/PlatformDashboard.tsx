import { Ban, Building2, CheckCircle2, FileText, LifeBuoy, RefreshCw, Trash2 } from 'lucide-react';
import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { useList } from '../../core/data';
import { toNumber } from '../../core/money';
import { useTab } from '../../core/workspace';
import { ErrorState, Loading, PageHeader, Spinner, StatCard, formatDateTime } from '../../kit';
import { ADMIN_BASE } from '../api';
import { monthLabel } from './platform';

interface DashboardAnswer {
  data?: {
    cards?: Record<string, unknown>;
    trend?: { month?: string; signups?: unknown }[];
  };
}

interface TipProps {
  active?: boolean;
  label?: unknown;
  payload?: ReadonlyArray<{ value?: unknown }>;
}

function SignupTip({ active, label, payload }: TipProps) {
  if (!active || !payload?.length) return null;
  return (
    <div className="sa-tip">
      <div className="sa-tip-head">{monthLabel(label)}</div>
      <div className="sa-tip-row">
        <span>New companies</span>
        <b>{toNumber(payload[0]?.value)}</b>
      </div>
    </div>
  );
}

/** Platform-wide figures that open their lists, and new companies per month. */
export default function PlatformDashboard() {
  const query = useList<DashboardAnswer>(`${ADMIN_BASE}/dashboard`, null, { refetchInterval: 120_000 });
  const { open } = useTab();
  const body = query.data?.data;
  const header = (
    <PageHeader
      title="Platform Dashboard"
      sub={query.dataUpdatedAt ? `updated ${formatDateTime(new Date(query.dataUpdatedAt).toISOString())}` : undefined}
      actions={
        query.data ? (
          <button type="button" className="btn" disabled={query.isFetching} onClick={() => void query.refetch()}>
            {query.isFetching ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />} Refresh
          </button>
        ) : null
      }
    />
  );
  if (!query.data) {
    return (
      <section className="page sa-dash">
        {header}
        {query.error ? <ErrorState error={query.error} onRetry={() => void query.refetch()} /> : <Loading label="Loading platform figures…" />}
      </section>
    );
  }
  const cards = body?.cards;
  if (!cards) return <section className="page sa-dash">{header}</section>;
  const n = (key: string) => toNumber(cards[key]);
  const trend = (body?.trend ?? []).map((t) => ({ month: t.month ?? '', signups: toNumber(t.signups) }));
  return (
    <section className="page sa-dash">
      {header}
      <div className="stat-grid">
        <StatCard
          color="blue"
          icon={Building2}
          label="Companies"
          value={n('companies')}
          sub={`${n('users')} active users`}
          onClick={() => open('sa-companies', { status: '' })}
        />
        <StatCard color="green" icon={CheckCircle2} label="Active" value={n('active')} onClick={() => open('sa-companies', { status: 'active' })} />
        <StatCard color="slate" icon={Ban} label="Suspended" value={n('suspended')} onClick={() => open('sa-companies', { status: 'suspended' })} />
      </div>
      <div className="stat-grid small">
        <StatCard color="blue" icon={FileText} label="Invoices today" value={n('invoices_today').toLocaleString('en-IN')} sub="across all companies" />
        <StatCard color="orange" icon={LifeBuoy} label="Open tickets" value={n('open_tickets')} onClick={() => open('sa-tickets')} />
        <StatCard color="red" icon={Trash2} label="Pending deletions" value={n('pending_deletions')} onClick={() => open('sa-deletions')} />
      </div>
      <div className="card">
        <h3>New companies per month</h3>
        <div className="sa-chart" role="img" aria-label="Company signups per month for the last 12 months">
          <ResponsiveContainer width="100%" height="100%">
            <LineChart data={trend} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke="var(--viz-grid)" />
              <XAxis
                dataKey="month"
                tickFormatter={monthLabel}
                tick={{ fontSize: 11, fill: 'var(--muted)' }}
                axisLine={{ stroke: 'var(--border)' }}
                tickLine={false}
                minTickGap={12}
              />
              <YAxis allowDecimals={false} width={32} tick={{ fontSize: 11, fill: 'var(--muted)' }} tickLine={false} />
              <Tooltip content={<SignupTip />} />
              <Line type="monotone" dataKey="signups" stroke="var(--viz-2)" strokeWidth={2} dot={{ r: 3 }} isAnimationActive={false} />
            </LineChart>
          </ResponsiveContainer>
        </div>
      </div>
    </section>
  );
}
