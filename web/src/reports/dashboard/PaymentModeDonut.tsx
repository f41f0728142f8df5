import { Cell, Pie, PieChart, Tooltip } from 'recharts';
import { formatCompact, formatMoney } from '../../kit';
import type { Donut, DonutSlice } from './dashboard-rules';

interface TipProps {
  active?: boolean;
  payload?: ReadonlyArray<{ payload?: unknown }>;
}

function DonutTip({ active, payload }: TipProps) {
  const slice = payload?.[0]?.payload as DonutSlice | undefined;
  if (!active || !slice) return null;
  return (
    <div className="viz-tip">
      <div className="viz-tip-head">{slice.label}</div>
      <div className="viz-tip-row">
        <span>Amount</span>
        <b>{formatMoney(slice.total)}</b>
      </div>
      <div className="viz-tip-row">
        <span>Share</span>
        <b>{slice.tooltipShare}</b>
      </div>
    </div>
  );
}

export function PaymentModeDonut({ donut }: { donut: Donut }) {
  if (donut.slices.length === 0) return <div className="state state-empty">No payments recorded this month.</div>;
  return (
    <div className="viz-donut">
      <div className="viz-donut-ring" role="img" aria-label="Payment mode share this month">
        <PieChart width={170} height={170}>
          <Pie
            data={donut.slices}
            dataKey="total"
            nameKey="label"
            innerRadius="62%"
            outerRadius="100%"
            paddingAngle={donut.gap}
            stroke="var(--surface)"
            strokeWidth={2}
            isAnimationActive={false}
          >
            {donut.slices.map((s) => (
              <Cell key={s.mode} fill={s.color} />
            ))}
          </Pie>
          <Tooltip content={<DonutTip />} />
        </PieChart>
        <div className="viz-donut-centre">
          <span className="muted">Total</span>
          <b>₹{formatCompact(donut.sum)}</b>
        </div>
      </div>
      <table className="viz-donut-table">
        <tbody>
          {donut.slices.map((s) => (
            <tr key={s.mode}>
              <td>
                <span className="viz-swatch" style={{ background: s.color }} /> {s.label}
              </td>
              <td className="num">{formatMoney(s.total)}</td>
              <td className="num muted">{s.share}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
