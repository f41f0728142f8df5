// Rules of the Local Server screen: the remote connection's state and the cards' lines.

export interface LocalServerInfo {
  deployment?: { mode?: string; data_policy?: string; remote_access?: string; backup_mode?: string };
  server?: { version?: string; hostname?: string | null; os?: string; scheduler_last_run?: string | null };
  database?: { ok?: boolean; driver?: string; version?: string; migrations?: { pending?: number } };
  backup?: {
    last_backup?: { status?: string; created_at?: string } | null;
    last_sync?: { drive_status?: string | null; cloud_status?: string | null } | null;
    pending?: boolean;
  };
  php?: { version?: string; extensions?: Record<string, boolean>; memory_limit?: string };
  storage?: { free_bytes?: number; total_bytes?: number };
  network?: { port?: number; lan_ips?: string[] };
  devices?: { online?: number; total?: number; blocked?: number };
  bridge?: {
    available?: boolean;
    enabled?: boolean;
    code?: string | null;
    relay?: string | null;
    last_poll_at?: string | null;
    last_error?: string | null;
    remote_access?: string;
  };
}

export const CONNECTED_WITHIN_MS = 120_000;

/** "Connected" while the last poll lies less than 120 s in the past, else "Waiting for internet". */
export function bridgeConnected(lastPollAt: string | null | undefined, now: number = Date.now()): boolean {
  if (!lastPollAt) return false;
  const at = Date.parse(lastPollAt);
  return Number.isFinite(at) && now - at < CONNECTED_WITHIN_MS;
}

/** The runtime card: OK when every extension is loaded, else the missing names. */
export function runtimeState(extensions: Record<string, boolean> | undefined): { ok: boolean; line: string } {
  const missing = Object.entries(extensions ?? {})
    .filter(([, loaded]) => !loaded)
    .map(([name]) => name);
  return missing.length ? { ok: false, line: `Missing: ${missing.join(', ')}` } : { ok: true, line: 'All required extensions loaded' };
}

/** Bytes as GB with one decimal; "-" for 0 or missing. */
export function gigabytes(bytes: number | null | undefined): string {
  if (!bytes) return '-';
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
}

/** The shop code as typed: lower case; sendable from 3 characters. */
export const shopCode = (typed: string) => typed.toLowerCase();
export const codeSendable = (code: string) => code.trim().length >= 3;
