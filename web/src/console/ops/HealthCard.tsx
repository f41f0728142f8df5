import type { ReactNode } from 'react';
import type { HealthTone } from './health';

/** One vital sign: label, large value, muted sub-line, and its tone as the left border. */
export function HealthCard({ label, value, sub, tone = 'ok' }: { label: string; value: ReactNode; sub?: ReactNode; tone?: HealthTone }) {
  return (
    <div className={tone === 'ok' ? 'card health-card' : `card health-card ${tone}`} data-tone={tone}>
      <div className="hc-label">{label}</div>
      <div className="hc-value">{value}</div>
      {sub ? <div className="muted small">{sub}</div> : null}
    </div>
  );
}
