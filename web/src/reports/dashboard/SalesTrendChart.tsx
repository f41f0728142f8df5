import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatCompact, formatMoney } from '../../kit';
import { axisDate, TREND_SERIES, tooltipDate, type TrendPoint } from './dashboard-rules';

interface TipProps {
  active?: boolean;
  label?: unknown;
  payload?: ReadonlyArray<{ dataKey?: unknown; value?: unknown }>;
}

function TrendTip({ active, label, payload }: TipProps) {
  if (!active || !payload?.length) return null;
  return (
    <div className="viz-tip">
      <div className="viz-tip-head">{tooltipDate(label)}</div>
      {TREND_SERIES.map((s) => {
        const entry = payload.find((p) => p.dataKey === s.key);
        return (
          <div key={s.key} className="viz-tip-row">
            <span className="viz-swatch" style={{ background: s.color }} />
            <span>{s.label}</span>
            <b>{formatMoney(entry?.value)}</b>
          </div>
        );
      })}
    </div>
  );
}

export function SalesTrendChart({ points }: { points: TrendPoint[] }) {
  if (points.length === 0) return <div className="state state-empty">No sales or purchases in this period.</div>;
  return (
    <div role="img" aria-label="Sales versus purchase trend for the last 14 days" className="viz-trend">
      <ResponsiveContainer width="100%" height={240}>
        <AreaChart data={points} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
          <defs>
            {TREND_SERIES.map((s) => (
              <linearGradient key={s.key} id={`trend-fill-${s.key}`} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" stopColor={s.color} stopOpacity={0.22} />
                <stop offset="100%" stopColor={s.color} stopOpacity={0.02} />
              </linearGradient>
            ))}
          </defs>
          <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--viz-grid)" />
          <XAxis
            dataKey="date"
            tickFormatter={axisDate}
            tick={{ fontSize: 11, fill: 'var(--muted)' }}
            tickLine={false}
            minTickGap={16}
          />
          <YAxis
            width={56}
            tickFormatter={(v: unknown) => '₹' + formatCompact(v)}
            tick={{ fontSize: 11, fill: 'var(--muted)' }}
            axisLine={false}
            tickLine={false}
          />
          <Tooltip content={<TrendTip />} cursor={{ stroke: 'var(--border-strong)', strokeWidth: 1 }} />
          {TREND_SERIES.map((s) => (
            <Area
              key={s.key}
              type="monotone"
              dataKey={s.key}
              name={s.label}
              stroke={s.color}
              strokeWidth={2}
              fill={`url(#trend-fill-${s.key})`}
              dot={false}
              activeDot={{ r: 4, strokeWidth: 2, stroke: 'var(--surface)' }}
              isAnimationActive={false}
            />
          ))}
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}
