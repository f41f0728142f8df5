import { Badge } from '../badges/Badge';
import { DEFAULT_REMINDER_DAYS, expiryState } from './format';

export function ExpiryBadge({
  date,
  reminderDays = DEFAULT_REMINDER_DAYS,
  okLabel = 'Valid',
}: {
  date?: string | null;
  reminderDays?: number;
  okLabel?: string;
}) {
  const { state, days } = expiryState(date, reminderDays);
  if (state === 'none' || days === null) return <span className="muted">-</span>;
  if (state === 'expired') return <Badge tone="red">{`Expired ${Math.abs(days)}d ago`}</Badge>;
  if (state === 'due') return <Badge tone="orange">{days === 0 ? 'Expires today' : `Due in ${days}d`}</Badge>;
  return <Badge tone="green">{`${okLabel} · ${days}d`}</Badge>;
}
