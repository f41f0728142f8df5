// Bills kept on this device while the shop server could not be reached, and the syncer that
// books them later with the client_uuid of their first attempt (the server books each uuid
// once). Rows belong to the company, branch and user that made them: a run sends only the
// rows of the shop and branch the page works in now, each batch to its rows' branch.
import Dexie, { type Table } from 'dexie';
import { apiClient } from '../http/client';
import { errorMessage, httpStatus } from '../http/errors';
import { storageGet, TOKEN_KEY } from '../storage';

export type OutboxStatus = 'pending' | 'synced' | 'failed' | 'conflict';

export interface OutboxScope {
  company_id: number;
  branch_id: number | null;
  user_id?: number | null;
}

export interface OutboxEntry {
  client_uuid: string;
  kind: 'sale';
  payload: Record<string, unknown>;
  status: OutboxStatus;
  created_at: string;
  attempts: number;
  amount?: number;
  customer_name: string | null;
  last_error?: string | null;
  sale_id?: number | null;
  invoice_no?: string | null;
  synced_at?: string;
  company_id: number;
  branch_id: number | null;
  user_id: number | null;
}

export interface SyncResult {
  client_uuid: string;
  status: string;
  sale_id?: number | null;
  invoice_no?: string | null;
  error?: string | null;
}

class OutboxDatabase extends Dexie {
  outbox!: Table<OutboxEntry, string>;
  constructor() {
    super('quillmere');
    this.version(1).stores({ outbox: 'client_uuid, status, created_at' });
  }
}

let database: OutboxDatabase | null = null;

function db(): OutboxDatabase {
  database ??= new OutboxDatabase();
  return database;
}

/** Closes the database (tests delete it between cases). */
export function closeOutboxDatabase(): void {
  database?.close();
  database = null;
}

export const BATCH_SIZE = 20;
export const FIRST_RUN_MS = 2_000;
export const RUN_EVERY_MS = 30_000;

type Listener = () => void;
const listeners = new Set<Listener>();
let running = false;

export function onOutboxChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch {
      /* a listener's fault is its own */
    }
  }
}

let scopeReader: () => OutboxScope | null = () => null;

/** Where the page works now; set by the shell while a shop user is signed in. */
export function setOutboxScopeReader(reader: (() => OutboxScope | null) | null): void {
  scopeReader = reader ?? (() => null);
}

export function outboxSyncing(): boolean {
  return running;
}

/** The offline identity shown for a stored bill. */
export function offlineBillNo(clientUuid: string): string {
  return 'OFFLINE-' + clientUuid.slice(0, 8);
}

function inScope(row: OutboxEntry, scope: OutboxScope): boolean {
  return Number(row.company_id) === Number(scope.company_id) && (row.branch_id ?? null) === (scope.branch_id ?? null);
}

function sameScope(a: OutboxScope | null, b: OutboxScope): boolean {
  return !!a && Number(a.company_id) === Number(b.company_id) && (a.branch_id ?? null) === (b.branch_id ?? null);
}

/**
 * Stores a bill that got no answer, unless its client_uuid is already stored (a retry of the
 * same bill changes nothing, whatever the stored row's state). Rejects only when IndexedDB fails.
 */
export async function enqueueOfflineSale(
  body: Record<string, unknown> & { client_uuid: string },
  info: { amount?: number; customer_name?: string | null },
  scope: OutboxScope,
): Promise<void> {
  const row: OutboxEntry = {
    client_uuid: body.client_uuid,
    kind: 'sale',
    payload: body,
    status: 'pending',
    created_at: new Date().toISOString(),
    attempts: 0,
    amount: info.amount,
    customer_name: info.customer_name ?? null,
    company_id: scope.company_id,
    branch_id: scope.branch_id ?? null,
    user_id: scope.user_id ?? null,
  };
  const table = db().outbox;
  await db().transaction('rw', table, async () => {
    if ((await table.get(row.client_uuid)) === undefined) await table.add(row);
  });
  notify();
}

export async function outboxCounts(
  scope: OutboxScope | null = scopeReader(),
): Promise<{ pending: number; failed: number }> {
  if (!scope) return { pending: 0, failed: 0 };
  const rows = (await db().outbox.toArray()).filter((r) => inScope(r, scope));
  return {
    pending: rows.filter((r) => r.status === 'pending').length,
    failed: rows.filter((r) => r.status === 'failed' || r.status === 'conflict').length,
  };
}

/** The most recent rows of this shop and branch, newest first. */
export async function outboxRows(scope: OutboxScope | null = scopeReader(), limit = 200): Promise<OutboxEntry[]> {
  if (!scope) return [];
  const rows = await db().outbox.orderBy('created_at').reverse().toArray();
  return rows.filter((r) => inScope(r, scope)).slice(0, limit);
}

/** Deletes an unsynced row; refused while a run is in progress (it could be in flight). */
export async function discardOutboxRow(clientUuid: string): Promise<boolean> {
  if (running) return false;
  const table = db().outbox;
  let deleted = false;
  await db().transaction('rw', table, async () => {
    const row = await table.get(clientUuid);
    if (row && row.status !== 'synced') {
      await table.delete(clientUuid);
      deleted = true;
    }
  });
  notify();
  return deleted;
}

/** Deletes every synced row on this device. */
export async function clearSyncedRows(): Promise<number> {
  const count = await db().outbox.where('status').equals('synced').delete();
  notify();
  return count;
}

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

function readToken(): string | null {
  try {
    return storageGet(TOKEN_KEY);
  } catch {
    return null;
  }
}

/**
 * One sync run: the rows of the current shop and branch, oldest first, in batches of 20.
 * Answers nothing when it did not run. Stops without changing rows when a batch gets no
 * answer, and after marking a batch that got an HTTP error; stops too when the token or the
 * branch changes under it.
 */
export async function syncOutbox(
  options: { includeFailed?: boolean } = {},
): Promise<{ synced: number; failed: number } | undefined> {
  if (running || !browserOnline()) return undefined;
  const token = readToken();
  const scope = scopeReader();
  if (!token || !scope) return undefined;
  running = true;
  notify();
  let synced = 0;
  let failed = 0;
  try {
    const wanted: OutboxStatus[] = options.includeFailed ? ['pending', 'failed', 'conflict'] : ['pending'];
    const rows = (await db().outbox.orderBy('created_at').toArray()).filter(
      (r) => wanted.includes(r.status) && inScope(r, scope),
    );
    for (let at = 0; at < rows.length; at += BATCH_SIZE) {
      if (readToken() !== token || !sameScope(scopeReader(), scope)) break;
      const batch = rows.slice(at, at + BATCH_SIZE);
      const headers: Record<string, string> = {};
      if (scope.branch_id !== null && scope.branch_id !== undefined) headers['X-Branch-Id'] = String(scope.branch_id);
      let results: SyncResult[];
      try {
        const answer = await apiClient.post('/sales/sync', { sales: batch.map((r) => r.payload) }, { headers });
        const data = (answer.data as { data?: unknown } | undefined)?.data;
        results = Array.isArray(data) ? (data as SyncResult[]) : [];
      } catch (error) {
        if (httpStatus(error) === null) break;
        const text = errorMessage(error, 'Sync failed');
        await db().outbox.bulkUpdate(
          batch.map((r) => ({ key: r.client_uuid, changes: { attempts: r.attempts + 1, last_error: text } })),
        );
        break;
      }
      const now = new Date().toISOString();
      const byUuid = new Map(results.map((r) => [r.client_uuid, r]));
      const updates: Array<{ key: string; changes: Partial<OutboxEntry> }> = [];
      for (const row of batch) {
        const result = byUuid.get(row.client_uuid);
        if (!result) continue;
        if (result.status === 'created' || result.status === 'duplicate') {
          synced += 1;
          updates.push({
            key: row.client_uuid,
            changes: {
              status: 'synced',
              sale_id: result.sale_id ?? null,
              invoice_no: result.invoice_no ?? null,
              synced_at: now,
              last_error: null,
              attempts: row.attempts + 1,
            },
          });
        } else {
          failed += 1;
          updates.push({
            key: row.client_uuid,
            changes: {
              status: result.status === 'conflict' ? 'conflict' : 'failed',
              last_error: result.error || 'Rejected by server',
              attempts: row.attempts + 1,
            },
          });
        }
      }
      if (updates.length) await db().outbox.bulkUpdate(updates);
    }
  } finally {
    running = false;
    notify();
  }
  return { synced, failed };
}

/**
 * Runs the syncer while a shop user's shell is mounted: 2 s after the start, every 30 s and
 * whenever the browser comes back online; automatic runs send only pending rows.
 */
export function startOutboxSync(getScope: () => OutboxScope | null): () => void {
  setOutboxScopeReader(getScope);
  const run = () => {
    void syncOutbox().catch(() => undefined);
  };
  const first = setTimeout(run, FIRST_RUN_MS);
  const every = setInterval(run, RUN_EVERY_MS);
  window.addEventListener('online', run);
  return () => {
    clearTimeout(first);
    clearInterval(every);
    window.removeEventListener('online', run);
    setOutboxScopeReader(null);
  };
}
