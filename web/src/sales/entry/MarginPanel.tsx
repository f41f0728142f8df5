// The margin panel at the top of the totals, for users holding `sales.margin`; the action
// `toggleMargin` (Ctrl+M) hides or shows it, remembered on the device when storage allows.
import { useState } from 'react';
import { sessionCan, useAuth } from '../../core/session';
import { storageGet, storageSet } from '../../core/storage';
import { cls, formatNumber, useKeyFor, useShortcut } from '../../kit';
import { useBill } from './bill-context';
import { MARGIN_HIDDEN_KEY, marginFigures, type MarginFigure } from './margin';

const storedHidden = (): boolean => storageGet(MARGIN_HIDDEN_KEY) === '1';

function Figure({ label, figure }: { label: string; figure: MarginFigure }) {
  return (
    <span className={cls('se-margin-figure', `se-margin-${figure.tone}`)}>
      {`${label} ₹ ${formatNumber(figure.margin)} · ${figure.percent.toFixed(1)}%`}
    </span>
  );
}

export function MarginPanel() {
  const { session } = useAuth();
  const allowed = sessionCan(session, 'sales.margin');
  const { bill, totals, current } = useBill();
  const key = useKeyFor('toggleMargin');
  const [hidden, setHidden] = useState(storedHidden);
  useShortcut(
    'toggleMargin',
    () => {
      const next = !hidden;
      setHidden(next);
      // Storage that cannot be written leaves the choice to this screen only.
      storageSet(MARGIN_HIDDEN_KEY, next ? '1' : '0');
    },
    { enabled: allowed },
  );
  if (!allowed || bill.lines.length === 0) return null;
  if (hidden) return <div className="se-margin small muted">{`Margin hidden \u2014 ${key} to show`}</div>;
  const f = marginFigures(bill.lines, totals, current?.key ?? null);
  return (
    <div
      className="se-margin small"
      role="group"
      aria-label="Margin"
      title={`Sale value excl. GST ₹${formatNumber(f.taxable)} \u2212 purchase cost ₹${formatNumber(f.cost)} · ${key} hides it`}
    >
      <span>{`Cost ₹ ${formatNumber(f.cost)}${f.missingCost ? ' (some lines without cost)' : ''}`}</span>
      <Figure label="Margin" figure={f} />
      {f.line ? <Figure label="This line" figure={f.line} /> : null}
    </div>
  );
}
