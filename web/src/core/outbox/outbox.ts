// Bills kept on this device while the shop server could not be reached, and the syncer that
// books them later with the client_uuid of their first attempt (the server books each uuid
// once). Rows belong to the company, branch and user that made them: a run sends only the
// rows of the shop and branch the page works in now, each batch to its rows' branch.
//
// The counter writes its bill ahead as "sending" before POST /sales leaves and settles the
// row from the answer, so a reload or crash in the middle leaves a row the syncer resolves.
// Discards (and the runs of sync.ts) of every tab take one device-wide lock; the counter
// holds a lock of its own bill while it sends it, which tells a living "sending" row from
// an orphan.
import Dexie, { type Table } from 'dexie';
import { apiClient } from '../http/client';
import { acquireDeviceLock, closeLeaseDatabase, withDeviceLock } from './device-lock';

export type OutboxStatus = 'pending' | 'sending' | 'synced' | 'failed' | 'conflict';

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
  /** When a request carrying this bill last left the page (absent: never sent). */
  sent_at?: string;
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

/**
 * What the outbox's callers show when the browser offers no IndexedDB (an old or locked-down
 * browser, some private windows): the storage library's own text names its API and a web
 * address, which tells a cashier nothing.
 */
export const NO_DEVICE_STORAGE =
  'This browser offers no storage for offline bills (IndexedDB is missing or switched off). The bill is still on the screen.';

function missingStorage(error: unknown): boolean {
  const named = (e: unknown) => (e as { name?: unknown } | null | undefined)?.name === 'MissingAPIError';
  return named(error) || named((error as { inner?: unknown } | null | undefined)?.inner);
}

/** Runs storage work; a browser without IndexedDB fails it with NO_DEVICE_STORAGE. */
async function withStorage<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    throw missingStorage(error) ? new Error(NO_DEVICE_STORAGE) : error;
  }
}

/** The database (shared with the syncer). */
export function db(): OutboxDatabase {
  database ??= new OutboxDatabase();
  return database;
}

/** Closes the database (tests delete it between cases). */
export function closeOutboxDatabase(): void {
  database?.close();
  database = null;
  closeLeaseDatabase();
}

/** The device-wide lock of sync runs and discards. */
export const RUN_LOCK = 'qv-outbox-run';
/** The lock the counter holds on its own bill while it sends it. */
export function billLock(clientUuid: string): string {
  return `qv-outbox-bill-${clientUuid}`;
}

type Listener = () => void;
const listeners = new Set<Listener>();

// Other tabs of this browser hear of changes too (their lists and chips follow at once).
const channel: BroadcastChannel | null =
  typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel('qv-outbox');

export function onOutboxChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function tellListeners(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch {
      /* a listener's fault is its own */
    }
  }
}

if (channel) channel.onmessage = tellListeners;

/** Tells the listeners of this tab and of the others (shared with the syncer). */
export function notify(): void {
  tellListeners();
  try {
    channel?.postMessage('changed');
  } catch {
    /* a closed channel tells nobody */
  }
}

let scopeReader: () => OutboxScope | null = () => null;

/** Where the page works now; set by the shell while a shop user is signed in. */
export function setOutboxScopeReader(reader: (() => OutboxScope | null) | null): void {
  scopeReader = reader ?? (() => null);
}

/** Where the page works now, or null. */
export function currentOutboxScope(): OutboxScope | null {
  return scopeReader();
}

/** The offline identity shown for a stored bill. */
export function offlineBillNo(clientUuid: string): string {
  return 'OFFLINE-' + clientUuid.slice(0, 8);
}

export function inScope(row: OutboxEntry, scope: OutboxScope): boolean {
  return Number(row.company_id) === Number(scope.company_id) && (row.branch_id ?? null) === (scope.branch_id ?? null);
}

export function sameScope(a: OutboxScope | null, b: OutboxScope): boolean {
  return !!a && Number(a.company_id) === Number(b.company_id) && (a.branch_id ?? null) === (b.branch_id ?? null);
}

/**
 * Stores a bill that got no answer, unless its client_uuid is already stored (a retry of the
 * same bill changes nothing, whatever the stored row's state); the counter's own row written
 * ahead as "sending" becomes pending. Rejects only when IndexedDB fails. `sent` records that
 * the bill already went out once (the server may have booked it).
 */
export async function enqueueOfflineSale(
  body: Record<string, unknown> & { client_uuid: string },
  info: { amount?: number; customer_name?: string | null; sent?: boolean },
  scope: OutboxScope,
): Promise<void> {
  const row = newRow(body, info, scope, 'pending');
  await withStorage(() => {
    const table = db().outbox;
    return db().transaction('rw', table, async () => {
      const stored = await table.get(row.client_uuid);
      if (stored === undefined) await table.add(row);
      else if (stored.status === 'sending') await table.update(row.client_uuid, { status: 'pending' });
    });
  });
  notify();
}

function newRow(
  body: Record<string, unknown> & { client_uuid: string },
  info: { amount?: number; customer_name?: string | null; sent?: boolean },
  scope: OutboxScope,
  status: OutboxStatus,
): OutboxEntry {
  const now = new Date().toISOString();
  return {
    client_uuid: body.client_uuid,
    kind: 'sale',
    payload: body,
    status,
    created_at: now,
    attempts: 0,
    amount: info.amount,
    customer_name: info.customer_name ?? null,
    ...(info.sent ? { sent_at: now } : {}),
    company_id: scope.company_id,
    branch_id: scope.branch_id ?? null,
    user_id: scope.user_id ?? null,
  };
}

/**
 * The counter's write-ahead: takes the lock of the bill, stores it as "sending" (a row left
 * by an earlier attempt of the same bill that is still "sending" takes the new body) and
 * answers the release of the lock, to be called once the row is settled. Rejects when
 * IndexedDB fails (the lock is then released).
 */
export async function beginCounterSend(
  body: Record<string, unknown> & { client_uuid: string },
  info: { amount?: number; customer_name?: string | null },
  scope: OutboxScope,
): Promise<() => void> {
  const release = (await acquireDeviceLock(billLock(body.client_uuid), true)) ?? (() => undefined);
  try {
    const row = newRow(body, { ...info, sent: true }, scope, 'sending');
    await withStorage(() => {
      const table = db().outbox;
      return db().transaction('rw', table, async () => {
        const stored = await table.get(row.client_uuid);
        if (stored === undefined || stored.status === 'sending') await table.put(row);
      });
    });
  } catch (error) {
    release();
    throw error;
  }
  return release;
}

/**
 * Settles the counter's row from the answer to its POST /sales: booked (`sale` given) or
 * refused with an HTTP answer, the bill stays on the counter's screen and its row goes; a row
 * that was already waiting in the outbox before (not "sending") is marked synced when booked.
 */
export async function settleCounterSend(
  clientUuid: string,
  sale: { id?: number | null; invoice_no?: string | null } | null,
): Promise<void> {
  const table = db().outbox;
  await db().transaction('rw', table, async () => {
    const stored = await table.get(clientUuid);
    if (!stored || stored.status === 'synced') return;
    if (stored.status === 'sending') await table.delete(clientUuid);
    else if (sale) await table.update(clientUuid, bookedChanges(stored, sale.id ?? null, sale.invoice_no ?? null));
  });
  notify();
}

/** The changes of a row the server booked. */
export function bookedChanges(row: OutboxEntry, saleId: number | null, invoiceNo: string | null): Partial<OutboxEntry> {
  return {
    status: 'synced',
    sale_id: saleId,
    invoice_no: invoiceNo,
    synced_at: new Date().toISOString(),
    last_error: null,
    attempts: row.attempts + 1,
  };
}

/**
 * Rows left "sending" by a page that is gone (reloaded or closed in the middle of the
 * counter's save) become pending: the syncer then resolves them like any other.
 */
export async function reclaimOrphanRows(): Promise<number> {
  const table = db().outbox;
  const sending = await table.where('status').equals('sending').primaryKeys();
  let reclaimed = 0;
  for (const key of sending) {
    const done = await withDeviceLock(billLock(key), false, false, async () => {
      const changed = await table
        .where('client_uuid')
        .equals(key)
        .filter((r) => r.status === 'sending')
        .modify({ status: 'pending' });
      return changed > 0;
    });
    if (done) reclaimed += 1;
  }
  if (reclaimed) notify();
  return reclaimed;
}

export async function outboxCounts(
  scope: OutboxScope | null = scopeReader(),
): Promise<{ pending: number; failed: number }> {
  if (!scope) return { pending: 0, failed: 0 };
  const rows = (await withStorage(() => db().outbox.toArray())).filter((r) => inScope(r, scope));
  return {
    pending: rows.filter((r) => r.status === 'pending').length,
    failed: rows.filter((r) => r.status === 'failed' || r.status === 'conflict').length,
  };
}

/** The most recent rows of this shop and branch, newest first. */
export async function outboxRows(scope: OutboxScope | null = scopeReader(), limit = 200): Promise<OutboxEntry[]> {
  if (!scope) return [];
  const rows = await withStorage(() => db().outbox.orderBy('created_at').reverse().toArray());
  return rows.filter((r) => inScope(r, scope)).slice(0, limit);
}

export type DiscardOutcome =
  /** The row is gone: never sent, or the server confirmed it never booked it. */
  | { kind: 'discarded' }
  /** The server holds the bill: the row is now synced with its invoice. */
  | { kind: 'booked'; invoice_no: string | null }
  /** No answer from the server (or the counter is sending the bill right now): nothing changed. */
  | { kind: 'unconfirmed' }
  | { kind: 'missing' };

export const BOOKED_ALREADY = (invoice: string | null) => `This bill was already booked as ${invoice ?? '-'}.`;
export const CONFIRM_FIRST = 'The shop server must confirm first whether this bill was booked.';

interface SaleHit {
  id?: number | null;
  invoice_no?: string | null;
  client_uuid?: string | null;
}

/** Asks the server whether it booked `row`'s client_uuid, in the row's branch. Throws without an answer. */
async function bookedSale(row: OutboxEntry): Promise<SaleHit | null> {
  const headers: Record<string, string> = {};
  if (row.branch_id !== null && row.branch_id !== undefined) headers['X-Branch-Id'] = String(row.branch_id);
  // The server keeps client_uuids in lower case.
  const wanted = row.client_uuid.toLowerCase();
  const answer = await apiClient.get('/sales', { params: { client_uuid: wanted, per_page: 1 }, headers });
  const data = (answer.data as { data?: unknown } | undefined)?.data;
  if (!Array.isArray(data)) throw new Error('Unexpected answer');
  return (data as SaleHit[]).find((s) => String(s.client_uuid ?? '').toLowerCase() === wanted) ?? null;
}

/**
 * Discards an unsynced row, forgetting a bill only once it is sure the server never booked
 * it: a row that was ever sent is first looked up on the server by its client_uuid (booked:
 * the row turns synced instead). Waits for a sync run of any tab to end first; a row the
 * counter is sending at this moment is left alone.
 */
export async function discardOutboxRow(clientUuid: string): Promise<DiscardOutcome> {
  const outcome = await withDeviceLock(RUN_LOCK, true, null, async (): Promise<DiscardOutcome> => {
    const table = db().outbox;
    const row = await table.get(clientUuid);
    if (!row) return { kind: 'missing' };
    if (row.status === 'synced') return { kind: 'booked', invoice_no: row.invoice_no ?? null };
    const decide = async (): Promise<DiscardOutcome> => {
      const sent = row.status === 'sending' || !!row.sent_at || row.attempts > 0;
      if (sent) {
        const scope = scopeReader();
        if (!scope || !inScope(row, scope)) return { kind: 'unconfirmed' };
        let sale: SaleHit | null;
        try {
          sale = await bookedSale(row);
        } catch {
          return { kind: 'unconfirmed' };
        }
        if (sale) {
          const current = (await table.get(clientUuid)) ?? row;
          await table.update(clientUuid, bookedChanges(current, sale.id ?? null, sale.invoice_no ?? null));
          return { kind: 'booked', invoice_no: sale.invoice_no ?? null };
        }
      }
      await table.delete(clientUuid);
      return { kind: 'discarded' };
    };
    // The counter holds its bill's lock while it sends it; only an orphan is ours to judge.
    if (row.status === 'sending') return withDeviceLock(billLock(clientUuid), false, { kind: 'unconfirmed' } as DiscardOutcome, decide);
    return decide();
  });
  notify();
  return outcome ?? { kind: 'unconfirmed' };
}

/** Deletes every synced row on this device. */
export async function clearSyncedRows(): Promise<number> {
  const count = await withStorage(() => db().outbox.where('status').equals('synced').delete());
  notify();
  return count;
}
