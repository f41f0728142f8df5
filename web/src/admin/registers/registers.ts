// Rules of the shop's registers: the next financial year's proposal and the urgency of a
// licence or an asset.
import { DEFAULT_REMINDER_DAYS, expiryRowClass, expiryState, humanize, type ExpiryState } from '../../kit';

export interface YearLike {
  start_date?: string | null;
}

/** The starting year of the Indian financial year (April to March) holding the day. */
export function fyStartOf(day: Date): number {
  return day.getMonth() >= 3 ? day.getFullYear() : day.getFullYear() - 1;
}

/** "2026-27": the starting year and the last two digits of the following one. */
export function yearName(start: number): string {
  return `${start}-${String((start + 1) % 100).padStart(2, '0')}`;
}

/** The name proposed for a new year: after the latest listed start, else today's year. */
export function nextYearName(years: readonly YearLike[], today: Date = new Date()): string {
  const starts = years.map((y) => Number((y.start_date ?? '').slice(0, 4))).filter((n) => Number.isFinite(n) && n !== 0);
  return yearName(starts.length > 0 ? Math.max(...starts) + 1 : fyStartOf(today));
}

/** 1 April to 31 March of the first four digits in a row in the name; null without them. */
export function yearDates(name: string): { start_date: string; end_date: string } | null {
  const m = /\d{4}/.exec(name);
  if (!m) return null;
  const y = Number(m[0]);
  return { start_date: `${m[0]}-04-01`, end_date: `${String(y + 1).padStart(4, '0')}-03-31` };
}

/** The row style of a registration: its expiry with its reminder days (30 when missing). */
export function licenceState(row: { expiry_date?: string | null; reminder_days?: number | string | null }): ExpiryState {
  const days = Number(row.reminder_days);
  const reminder = row.reminder_days === null || row.reminder_days === undefined || row.reminder_days === '' || !Number.isFinite(days)
    ? DEFAULT_REMINDER_DAYS
    : days;
  return expiryState(row.expiry_date, reminder);
}

export const AMC_REMINDER_DAYS = 30;
export const SERVICE_REMINDER_DAYS = 7;
const RANK: Record<ExpiryState['state'], number> = { expired: 3, due: 2, ok: 1, none: 0 };

/** The more urgent of the AMC state (30 days) and the service state (7 days); a tie is the AMC's. */
export function assetState(row: { amc_expiry?: string | null; next_service_date?: string | null }): ExpiryState {
  const amc = expiryState(row.amc_expiry, AMC_REMINDER_DAYS);
  const service = expiryState(row.next_service_date, SERVICE_REMINDER_DAYS);
  return RANK[service.state] > RANK[amc.state] ? service : amc;
}

export const rowClassOf = (state: ExpiryState) => expiryRowClass(state.state);

export const LICENCE_TYPES = ['drug_licence', 'gst', 'fssai', 'pharmacy', 'shop_act', 'fire', 'trade', 'other'] as const;
export const ASSET_CATEGORIES = ['equipment', 'fridge', 'computer', 'printer', 'furniture', 'vehicle', 'other'] as const;

/** `gst` and `fssai` in capitals; the others with blanks for underscores and capitalised words. */
export function licenceTypeLabel(type: string | null | undefined): string {
  if (type === 'gst' || type === 'fssai') return type.toUpperCase();
  return humanize(type);
}

/** The words of the financial year's status: "current", "locked", both, or none. */
export function yearStatusWords(y: { is_current?: boolean; is_locked?: boolean }): string[] {
  return [...(y.is_current ? ['current'] : []), ...(y.is_locked ? ['locked'] : [])];
}
