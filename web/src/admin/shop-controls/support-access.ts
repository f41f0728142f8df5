// The rules of the data-retention and support-access panels: the purge's counts, the answers
// that make a temporary support login, and the status of a support sign-in.

export interface RetentionKind {
  label: string;
  count: number;
  purgeable: boolean;
}

export interface DataRetentionInfo {
  records: Record<string, RetentionKind>;
  cutoffs: { business_before: string | null; logs_before: string };
  last_backup: string | null;
  confirm_text: string;
}

export interface SupportUpload {
  uuid: string;
  created_at: string;
  ticket_ref: string | null;
  reason: string;
  status: string;
  expires_at: string;
  repaired: boolean;
}

export interface SupportDataInfo {
  temporary_access: Array<{ id: number; username: string; until: string | null }>;
  uploads: SupportUpload[];
}

export interface TemporarySupportLogin {
  username: string;
  password: string;
  until: string;
}

export interface SupportAccessEntry {
  id: number;
  started_at: string;
  admin?: { name?: string | null } | null;
  target?: { name?: string | null } | null;
  reason: string;
  ticket_ref?: string | null;
  actions_count: number;
  ended_at?: string | null;
  expires_at?: string | null;
}

export const MIN_REASON = 5;

/** The purgeable kinds with something to delete, in the answer's order. */
export function purgeableKinds(info: DataRetentionInfo): RetentionKind[] {
  return Object.values(info.records).filter((k) => k.purgeable && k.count > 0);
}

/** The number of records a purge deleted, over every kind. */
export function purgedTotal(deleted: Record<string, unknown> | null | undefined): number {
  return Object.values(deleted ?? {}).reduce<number>((sum, n) => sum + (typeof n === 'number' && Number.isFinite(n) ? n : 0), 0);
}

/**
 * The request of a temporary support login from the two answers, or null: the hours must be
 * a whole number from 1 to 72 (the prompt's range) and the reason at least 5 characters.
 */
export function temporaryLoginRequest(hours: string | null, reason: string | null): { hours: number; reason: string } | null {
  if (hours === null || reason === null) return null;
  const text = hours.trim();
  const n = Number(text);
  if (!/^\d+$/.test(text) || !Number.isInteger(n) || n < 1 || n > 72) return null;
  if (reason.trim().length < MIN_REASON) return null;
  return { hours: n, reason };
}

/** "Ended" once the sign-in ended or expired, else "Active". */
export function accessStatus(entry: Pick<SupportAccessEntry, 'ended_at' | 'expires_at'>, now: number): 'Ended' | 'Active' {
  if (entry.ended_at) return 'Ended';
  const expires = entry.expires_at ? Date.parse(entry.expires_at) : NaN;
  return Number.isFinite(expires) && expires < now ? 'Ended' : 'Active';
}

/** The panels read their answers again each time their tab shows them. */
export const FRESH = { staleTime: 0 } as const;
