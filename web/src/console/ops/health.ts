// The health answer turned into the cards the screen shows, tone by tone.
import { toNumber } from '../../core/money';

export type HealthTone = 'ok' | 'warn' | 'bad';

export interface HealthAnswer {
  app_version?: string | null;
  runtime_version?: string | null;
  framework_version?: string | null;
  environment?: string | null;
  debug?: boolean;
  timezone?: string | null;
  database?: { ok?: boolean; driver?: string | null; size_mb?: number | string | null } | null;
  queue?: { pending?: number | string; failed?: number | string; connection?: string | null } | null;
  scheduler?: { ok?: boolean; last_run?: string | null } | null;
  disk?: { free_gb?: number | string; total_gb?: number | string; storage_mb?: number | string } | null;
  last_backup?: { status?: string; type?: string; size?: number | string | null; created_at?: string; error?: string | null } | null;
  mail?: string | null;
  cache?: string | null;
}

export function environmentTone(h: HealthAnswer): { tone: HealthTone; sub: string } {
  if (h.debug && h.environment === 'production') return { tone: 'bad', sub: 'APP_DEBUG is ON in production - turn it off!' };
  if (h.debug) return { tone: 'warn', sub: 'Debug mode on' };
  return { tone: 'ok', sub: `Debug off · ${h.timezone ?? ''}` };
}

export function diskTone(disk: HealthAnswer['disk']): HealthTone {
  const total = toNumber(disk?.total_gb);
  if (total <= 0) return 'ok';
  const share = toNumber(disk?.free_gb) / total;
  if (share < 0.1) return 'bad';
  if (share < 0.2) return 'warn';
  return 'ok';
}

export function backupTone(backup: HealthAnswer['last_backup']): HealthTone {
  return !backup || backup.status === 'failed' ? 'bad' : 'ok';
}

export function queueTone(queue: HealthAnswer['queue']): HealthTone {
  return toNumber(queue?.failed) > 0 ? 'warn' : 'ok';
}

/** en-IN grouping with at most two decimals. */
export function grouped(value: unknown): string {
  return toNumber(value).toLocaleString('en-IN', { maximumFractionDigits: 2 });
}
