// The syncer: sends the rows of the current shop and branch in batches of 20 with their
// first client_uuid, one run at a time on the whole device, and the schedule the shell starts.
import { apiClient } from '../http/client';
import { errorMessage, httpStatus, isUnreachable } from '../http/errors';
import { storageGet, TOKEN_KEY } from '../storage';
import { acquireDeviceLock } from './device-lock';
import {
  bookedChanges,
  currentOutboxScope,
  db,
  inScope,
  notify,
  reclaimOrphanRows,
  RUN_LOCK,
  sameScope,
  setOutboxScopeReader,
  type OutboxEntry,
  type OutboxScope,
  type OutboxStatus,
  type SyncResult,
} from './outbox';

export const BATCH_SIZE = 20;
export const FIRST_RUN_MS = 2_000;
export const RUN_EVERY_MS = 30_000;

let running = false;

export function outboxSyncing(): boolean {
  return running;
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

interface RunCounts {
  synced: number;
  failed: number;
}

function branchHeaders(scope: OutboxScope): Record<string, string> {
  const headers: Record<string, string> = {};
  if (scope.branch_id !== null && scope.branch_id !== undefined) headers['X-Branch-Id'] = String(scope.branch_id);
  return headers;
}

/** One POST /sales/sync; `sent_at` is recorded on the rows before the request leaves. */
async function postBatch(rows: OutboxEntry[], scope: OutboxScope): Promise<SyncResult[]> {
  const sentAt = new Date().toISOString();
  await db().outbox.bulkUpdate(rows.map((r) => ({ key: r.client_uuid, changes: { sent_at: sentAt } })));
  const answer = await apiClient.post('/sales/sync', { sales: rows.map((r) => r.payload) }, { headers: branchHeaders(scope) });
  const data = (answer.data as { data?: unknown } | undefined)?.data;
  return Array.isArray(data) ? (data as SyncResult[]) : [];
}

/** The row's changes for its sync result. */
export function resultChanges(row: OutboxEntry, result: SyncResult, now: string): Partial<OutboxEntry> {
  if (result.status === 'created' || result.status === 'duplicate')
    return { ...bookedChanges(row, result.sale_id ?? null, result.invoice_no ?? null), synced_at: now };
  return {
    status: result.status === 'conflict' ? 'conflict' : 'failed',
    last_error: result.error || 'Rejected by server',
    attempts: row.attempts + 1,
  };
}

async function applyResults(batch: OutboxEntry[], results: SyncResult[], counts: RunCounts): Promise<number> {
  const now = new Date().toISOString();
  const byUuid = new Map(results.map((r) => [r.client_uuid, r]));
  const updates: Array<{ key: string; changes: Partial<OutboxEntry> }> = [];
  for (const row of batch) {
    const result = byUuid.get(row.client_uuid);
    if (!result) continue;
    const changes = resultChanges(row, result, now);
    if (changes.status === 'synced') counts.synced += 1;
    else counts.failed += 1;
    updates.push({ key: row.client_uuid, changes });
  }
  if (updates.length) await db().outbox.bulkUpdate(updates);
  return updates.length;
}

type BatchEnd = 'next' | 'stop';

/**
 * Sends one batch. A batch refused as a whole with an HTTP answer is sent again once bill by
 * bill, so that one bill the server cannot take does not hold back the others: when the
 * server answered for some bill of that pass, each bill whose own request failed is marked
 * failed with the server's message; when it answered for none, the server itself is failing
 * and the run stops with the bills pending.
 */
async function sendBatch(batch: OutboxEntry[], scope: OutboxScope, counts: RunCounts): Promise<BatchEnd> {
  let results: SyncResult[];
  try {
    results = await postBatch(batch, scope);
  } catch (error) {
    if (httpStatus(error) === null || isUnreachable(error)) return 'stop';
    const text = errorMessage(error, 'Sync failed');
    await db().outbox.bulkUpdate(
      batch.map((r) => ({ key: r.client_uuid, changes: { attempts: r.attempts + 1, last_error: text } })),
    );
    if (batch.length < 2) return 'stop';
    return sendOneByOne(
      batch.map((r) => ({ ...r, attempts: r.attempts + 1, last_error: text })),
      scope,
      counts,
    );
  }
  await applyResults(batch, results, counts);
  return 'next';
}

async function sendOneByOne(batch: OutboxEntry[], scope: OutboxScope, counts: RunCounts): Promise<BatchEnd> {
  let answered = 0;
  const refused: Array<{ row: OutboxEntry; text: string }> = [];
  for (const row of batch) {
    try {
      answered += await applyResults([row], await postBatch([row], scope), counts);
    } catch (error) {
      const status = httpStatus(error);
      // No answer, or an answer about the user rather than the bill: the run ends here.
      if (status === null || status === 401 || status === 403 || isUnreachable(error)) return 'stop';
      refused.push({ row, text: errorMessage(error, 'Sync failed') });
    }
  }
  if (answered === 0) {
    await db().outbox.bulkUpdate(
      refused.map(({ row, text }) => ({ key: row.client_uuid, changes: { attempts: row.attempts + 1, last_error: text } })),
    );
    return 'stop';
  }
  await db().outbox.bulkUpdate(
    refused.map(({ row, text }) => ({
      key: row.client_uuid,
      changes: { status: 'failed' as const, attempts: row.attempts + 1, last_error: text },
    })),
  );
  counts.failed += refused.length;
  return 'next';
}

/**
 * One sync run: the rows of the current shop and branch, oldest first, in batches of 20.
 * Answers nothing when it did not run (also when a run of another tab holds the device's
 * lock). Orphaned "sending" rows become pending first. Stops without changing rows when a
 * batch gets no answer; stops too when the token or the branch changes under it.
 */
export async function syncOutbox(
  options: { includeFailed?: boolean } = {},
): Promise<{ synced: number; failed: number } | undefined> {
  if (running || !browserOnline()) return undefined;
  const token = readToken();
  const scope = currentOutboxScope();
  if (!token || !scope) return undefined;
  running = true;
  let release: (() => void) | null = null;
  try {
    release = await acquireDeviceLock(RUN_LOCK, false);
  } finally {
    if (!release) running = false;
  }
  if (!release) return undefined;
  notify();
  const counts: RunCounts = { synced: 0, failed: 0 };
  try {
    await reclaimOrphanRows();
    const wanted: OutboxStatus[] = options.includeFailed ? ['pending', 'failed', 'conflict'] : ['pending'];
    const rows = (await db().outbox.orderBy('created_at').toArray()).filter(
      (r) => wanted.includes(r.status) && inScope(r, scope),
    );
    for (let at = 0; at < rows.length; at += BATCH_SIZE) {
      if (readToken() !== token || !sameScope(currentOutboxScope(), scope)) break;
      if ((await sendBatch(rows.slice(at, at + BATCH_SIZE), scope, counts)) === 'stop') break;
    }
  } finally {
    running = false;
    release();
    notify();
  }
  return counts;
}

/**
 * Runs the syncer while a shop user's shell is mounted: 2 s after the start, every 30 s and
 * whenever the browser comes back online; automatic runs send only pending rows.
 */
export function startOutboxSync(getScope: () => OutboxScope | null): () => void {
  setOutboxScopeReader(getScope);
  const run = () => {
    void reclaimOrphanRows()
      .catch(() => 0)
      .then(() => syncOutbox())
      .catch(() => undefined);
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
