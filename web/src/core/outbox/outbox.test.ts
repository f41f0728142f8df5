// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../http/client';
import { storageSet, storageRemove, TOKEN_KEY } from '../storage';
import { acquireDeviceLock } from './device-lock';
import {
  beginCounterSend,
  billLock,
  clearSyncedRows,
  closeOutboxDatabase,
  discardOutboxRow,
  enqueueOfflineSale,
  offlineBillNo,
  outboxCounts,
  outboxRows,
  reclaimOrphanRows,
  setOutboxScopeReader,
  settleCounterSend,
  syncOutbox,
  type OutboxEntry,
  type OutboxScope,
} from '.';
import { syncChipState, type OutboxStatusView } from './useOutboxStatus';

const branchA: OutboxScope = { company_id: 1, branch_id: 10, user_id: 5 };
const branchB: OutboxScope = { company_id: 1, branch_id: 11, user_id: 5 };
const otherShop: OutboxScope = { company_id: 2, branch_id: 10, user_id: 9 };
let scope: OutboxScope | null = branchA;

function uuid(n: number): string {
  return `${String(n).padStart(8, '0')}-0000-4000-8000-000000000000`;
}

async function store(n: number, where: OutboxScope = branchA, sent = false): Promise<void> {
  vi.setSystemTime(new Date(Date.UTC(2026, 11, 17, 10, 0, n)));
  await enqueueOfflineSale({ client_uuid: uuid(n), items: [{ n }] }, { amount: n, customer_name: null, sent }, where);
}

async function rowOf(n: number): Promise<OutboxEntry | undefined> {
  return (await outboxRows()).find((r) => r.client_uuid === uuid(n));
}

interface Sent {
  uuids: string[];
  branch: string | undefined;
}

/** A failed request as the HTTP client reports it; without a status there was no answer. */
function httpError(status: number | null, message: string): Error {
  const response = status === null ? undefined : { status, data: { message }, headers: {} };
  return Object.assign(new Error(message), { isAxiosError: true, response, config: {} });
}

/** Answers every sent bill with `answer(uuid)`; a thrown value fails the whole batch. */
function serve(answer: (uuid: string, batch: number) => string | undefined | Error, onSend?: (batch: number) => void) {
  const sent: Sent[] = [];
  vi.spyOn(apiClient, 'post').mockImplementation(async (_url, body, config) => {
    const uuids = (body as { sales: Array<{ client_uuid: string }> }).sales.map((s) => s.client_uuid);
    const batch = sent.length;
    sent.push({ uuids, branch: (config?.headers as Record<string, string> | undefined)?.['X-Branch-Id'] });
    onSend?.(batch);
    const data = [];
    for (const u of uuids) {
      const status = answer(u, batch);
      if (status instanceof Error) throw status;
      const error = status === 'conflict' ? 'Only 2 in stock' : status === 'invalid' ? 'Payments: each needs a mode' : undefined;
      if (status) data.push({ client_uuid: u, status, sale_id: 1, invoice_no: 'SALE-1', error });
    }
    return { data: { data } };
  });
  return sent;
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  storageSet(TOKEN_KEY, 'token-1');
  scope = branchA;
  setOutboxScopeReader(() => scope);
});

afterEach(async () => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  closeOutboxDatabase();
  await Dexie.delete('quillmere');
  await Dexie.delete('quillmere-locks');
  storageRemove(TOKEN_KEY);
});

describe('storing bills', () => {
  it('keeps the first row of a client_uuid, also once synced', async () => {
    await store(1);
    serve(() => 'created');
    await syncOutbox();
    await enqueueOfflineSale({ client_uuid: uuid(1), other: true }, { amount: 99 }, branchA);
    const [row] = await outboxRows();
    expect(row).toMatchObject({ status: 'synced', amount: 1, payload: { client_uuid: uuid(1), items: [{ n: 1 }] } });
    expect(offlineBillNo(uuid(1))).toBe('OFFLINE-00000001');
  });
});

describe('sync runs', () => {
  it('sends 45 bills as 20, 20 and 5, oldest first', async () => {
    for (let n = 45; n >= 1; n--) await store(n);
    const sent = serve(() => 'created');
    expect(await syncOutbox()).toEqual({ synced: 45, failed: 0 });
    expect(sent.map((s) => s.uuids.length)).toEqual([20, 20, 5]);
    expect(sent[0].uuids[0]).toBe(uuid(1));
    expect(sent.every((s) => s.branch === '10')).toBe(true);
  });

  it('a server failing every request: the batch and its bills are marked, the rest wait for the next run', async () => {
    for (let n = 1; n <= 45; n++) await store(n);
    const sent = serve((_, batch) => (batch >= 1 ? httpError(500, 'Server exploded') : 'created'));
    expect(await syncOutbox()).toEqual({ synced: 20, failed: 0 });
    // The second batch whole, then each of its 20 bills alone; the third batch is not sent.
    expect(sent.map((s) => s.uuids.length)).toEqual([20, 20, ...Array(20).fill(1)]);
    const rows = (await outboxRows()).reverse();
    expect(rows.slice(20, 40).every((r) => r.status === 'pending' && r.attempts === 2 && r.last_error === 'Server exploded')).toBe(true);
    expect(rows.slice(40).every((r) => r.status === 'pending' && r.attempts === 0 && !r.last_error && !r.sent_at)).toBe(true);
  });

  it('one bill the server cannot take fails alone; the bills around it are booked and the run goes on', async () => {
    for (let n = 1; n <= 24; n++) await store(n);
    // The poisoned bill breaks every request that carries it.
    const sent = serve((u) => (u === uuid(2) ? httpError(500, 'Payments must be objects') : 'created'));
    expect(await syncOutbox()).toEqual({ synced: 23, failed: 1 });
    expect(sent.map((s) => s.uuids.length)).toEqual([20, ...Array(20).fill(1), 4]);
    expect(await rowOf(2)).toMatchObject({ status: 'failed', last_error: 'Payments must be objects', attempts: 2 });
    expect((await outboxRows()).filter((r) => r.status === 'synced')).toHaveLength(23);
    expect(await outboxCounts()).toEqual({ pending: 0, failed: 1 });
  });

  it('a lost connection during the bill-by-bill pass stops the run with the rest unchanged', async () => {
    for (let n = 1; n <= 4; n++) await store(n);
    serve((u, batch) => (batch === 0 ? httpError(500, 'Batch refused') : u === uuid(2) ? httpError(null, 'Network Error') : 'created'));
    expect(await syncOutbox()).toEqual({ synced: 1, failed: 0 });
    expect((await outboxRows()).map((r) => [r.client_uuid, r.status, r.attempts]).reverse()).toEqual([
      [uuid(1), 'synced', 2],
      [uuid(2), 'pending', 1],
      [uuid(3), 'pending', 1],
      [uuid(4), 'pending', 1],
    ]);
  });

  it('the page-made answer of an unreachable local server counts as no answer', async () => {
    await store(1);
    vi.spyOn(apiClient, 'post').mockRejectedValue(
      Object.assign(httpError(503, 'Local server not reachable'), {
        response: { status: 503, data: { code: 'LOCAL_SERVER_UNAVAILABLE', message: 'x' }, headers: {} },
      }),
    );
    expect(await syncOutbox()).toEqual({ synced: 0, failed: 0 });
    expect(await rowOf(1)).toMatchObject({ status: 'pending', attempts: 0 });
    expect((await rowOf(1))?.last_error).toBeUndefined();
  });

  it('changes nothing when the batch gets no answer', async () => {
    await store(1);
    vi.spyOn(apiClient, 'post').mockRejectedValue(httpError(null, 'Network Error'));
    expect(await syncOutbox()).toEqual({ synced: 0, failed: 0 });
    expect((await outboxRows())[0]).toMatchObject({ status: 'pending', attempts: 0 });
  });

  it('leaves a bill without a result pending and records conflicts and rejections', async () => {
    for (const n of [1, 2, 3, 4]) await store(n);
    serve((u) => ({ [uuid(1)]: 'created', [uuid(2)]: 'conflict', [uuid(3)]: 'invalid' })[u]);
    expect(await syncOutbox()).toEqual({ synced: 1, failed: 2 });
    const byUuid = Object.fromEntries((await outboxRows()).map((r) => [r.client_uuid, r]));
    expect(byUuid[uuid(1)]).toMatchObject({ status: 'synced', invoice_no: 'SALE-1', attempts: 1 });
    expect(byUuid[uuid(2)]).toMatchObject({ status: 'conflict', last_error: 'Only 2 in stock' });
    expect(byUuid[uuid(3)]).toMatchObject({ status: 'failed', last_error: 'Payments: each needs a mode' });
    expect(byUuid[uuid(4)]).toMatchObject({ status: 'pending', attempts: 0 });
    // Automatic runs leave failed rows alone; a manual retry sends them again.
    const again = serve(() => 'duplicate');
    await syncOutbox();
    expect(again[0].uuids).toEqual([uuid(4)]);
    await syncOutbox({ includeFailed: true });
    expect(again[1].uuids.sort()).toEqual([uuid(2), uuid(3)]);
  });

  it('does not run offline, without a token or while a run is in progress', async () => {
    await store(1);
    serve(() => 'created');
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    expect(await syncOutbox()).toBeUndefined();
    online.mockRestore();
    storageRemove(TOKEN_KEY);
    expect(await syncOutbox()).toBeUndefined();
    storageSet(TOKEN_KEY, 'token-1');
    const first = syncOutbox();
    expect(await syncOutbox()).toBeUndefined();
    expect(await first).toEqual({ synced: 1, failed: 0 });
  });
});

describe('scope', () => {
  it('sends and counts only the rows of the current shop and branch', async () => {
    await store(1, branchA);
    await store(2, branchB);
    await store(3, otherShop);
    scope = branchB;
    expect(await outboxCounts()).toEqual({ pending: 1, failed: 0 });
    const sent = serve(() => 'created');
    await syncOutbox();
    expect(sent).toEqual([{ uuids: [uuid(2)], branch: '11' }]);
    scope = branchA;
    await syncOutbox();
    expect(sent[1]).toEqual({ uuids: [uuid(1)], branch: '10' });
    scope = otherShop;
    expect(await outboxCounts()).toEqual({ pending: 1, failed: 0 });
    scope = null;
    expect(await outboxCounts()).toEqual({ pending: 0, failed: 0 });
  });

  it('stops when the branch changes mid-run; the sent batch keeps its branch', async () => {
    for (let n = 1; n <= 25; n++) await store(n);
    const sent = serve(
      () => 'created',
      () => {
        scope = branchB;
      },
    );
    expect(await syncOutbox()).toEqual({ synced: 20, failed: 0 });
    expect(sent).toEqual([expect.objectContaining({ branch: '10' })]);
    scope = branchA;
    expect(await outboxCounts()).toEqual({ pending: 5, failed: 0 });
  });

  it('clears only synced rows', async () => {
    await store(1);
    await store(2);
    serve((u) => (u === uuid(1) ? 'created' : undefined));
    await syncOutbox();
    expect(await clearSyncedRows()).toBe(1);
    expect((await outboxRows()).map((r) => r.client_uuid)).toEqual([uuid(2)]);
  });
});

describe('row states of a run', () => {
  type Answer = string | Error | undefined;
  it.each<[string, 'pending' | 'failed' | 'conflict', boolean, Answer, Partial<OutboxEntry>]>([
    ['created', 'pending', false, 'created', { status: 'synced', invoice_no: 'SALE-1', sale_id: 1, attempts: 1, last_error: null }],
    ['duplicate', 'pending', false, 'duplicate', { status: 'synced', invoice_no: 'SALE-1', attempts: 1 }],
    ['conflict', 'pending', false, 'conflict', { status: 'conflict', last_error: 'Only 2 in stock', attempts: 1 }],
    ['refused with a message', 'pending', false, 'invalid', { status: 'failed', last_error: 'Payments: each needs a mode', attempts: 1 }],
    ['refused without one', 'pending', false, 'rejected', { status: 'failed', last_error: 'Rejected by server', attempts: 1 }],
    ['no result', 'pending', false, undefined, { status: 'pending', attempts: 0 }],
    ['no answer', 'pending', false, httpError(null, 'Network Error'), { status: 'pending', attempts: 0 }],
    ['a lone bill refused with an HTTP error', 'pending', false, httpError(500, 'Boom'), { status: 'pending', attempts: 1, last_error: 'Boom' }],
    ['failed, automatic run', 'failed', false, 'created', { status: 'failed', attempts: 1 }],
    ['failed, retried by the user', 'failed', true, 'created', { status: 'synced', attempts: 2 }],
    ['conflict, retried by the user', 'conflict', true, 'conflict', { status: 'conflict', attempts: 2 }],
  ])('%s', async (_name, from, includeFailed, answer, expected) => {
    await store(1);
    if (from !== 'pending') {
      serve(() => (from === 'conflict' ? 'conflict' : 'invalid'));
      await syncOutbox();
      vi.restoreAllMocks();
    }
    serve(() => answer);
    await syncOutbox({ includeFailed });
    expect(await rowOf(1)).toMatchObject(expected);
  });

  it('a row the counter is sending is left to it; an orphan is resolved like a pending row', async () => {
    const body = { client_uuid: uuid(1), items: [] };
    const release = await beginCounterSend(body, { amount: 10 }, branchA);
    expect(await rowOf(1)).toMatchObject({ status: 'sending', attempts: 0 });
    expect((await rowOf(1))?.sent_at).toBeTruthy();
    expect(await outboxCounts()).toEqual({ pending: 0, failed: 0 });
    const sent = serve(() => 'duplicate');
    expect(await syncOutbox()).toEqual({ synced: 0, failed: 0 });
    expect(sent).toEqual([]);
    // The page that wrote it ahead is gone (its lock with it).
    release();
    expect(await syncOutbox()).toEqual({ synced: 1, failed: 0 });
    expect(await rowOf(1)).toMatchObject({ status: 'synced', invoice_no: 'SALE-1' });
  });

  it.each<[string, { id: number; invoice_no: string } | null, 'network' | 'answer', string | undefined]>([
    ['booked', { id: 9, invoice_no: 'SALE-9' }, 'answer', undefined],
    ['refused with an answer', null, 'answer', undefined],
    ['no answer', null, 'network', 'pending'],
  ])('the counter settles its row: %s', async (_name, sale, how, left) => {
    const release = await beginCounterSend({ client_uuid: uuid(1) }, { amount: 10 }, branchA);
    if (how === 'network') await enqueueOfflineSale({ client_uuid: uuid(1) }, { amount: 10, sent: true }, branchA);
    else await settleCounterSend(uuid(1), sale);
    release();
    expect((await rowOf(1))?.status).toBe(left);
    expect(await reclaimOrphanRows()).toBe(0);
  });

  it('a bill already waiting in the outbox and booked by the counter turns synced', async () => {
    await store(1, branchA, true);
    const release = await beginCounterSend({ client_uuid: uuid(1), other: 1 }, { amount: 10 }, branchA);
    expect(await rowOf(1)).toMatchObject({ status: 'pending', payload: { items: [{ n: 1 }] } });
    await settleCounterSend(uuid(1), { id: 4, invoice_no: 'SALE-4' });
    release();
    expect(await rowOf(1)).toMatchObject({ status: 'synced', sale_id: 4, invoice_no: 'SALE-4' });
  });
});

describe('discard', () => {
  function lookup(answer: Array<{ id: number; invoice_no: string; client_uuid: string }> | Error) {
    return vi.spyOn(apiClient, 'get').mockImplementation(async () => {
      if (answer instanceof Error) throw answer;
      return { data: { data: answer } };
    });
  }

  it.each<[string, boolean, Array<{ id: number; invoice_no: string; client_uuid: string }> | Error, string, Partial<OutboxEntry> | undefined]>([
    ['never sent: at once', false, new Error('not asked'), 'discarded', undefined],
    ['sent and booked: turns synced', true, [{ id: 3, invoice_no: 'SALE-3', client_uuid: uuid(1) }], 'booked', { status: 'synced', invoice_no: 'SALE-3', sale_id: 3 }],
    ['sent and not booked', true, [], 'discarded', undefined],
    ['sent, no answer: refused', true, httpError(null, 'Network Error'), 'unconfirmed', { status: 'pending' }],
    ['sent, an error answer: refused', true, httpError(500, 'Boom'), 'unconfirmed', { status: 'pending' }],
  ])('%s', async (_name, sent, answer, kind, after) => {
    await store(1, branchA, sent);
    const get = lookup(answer);
    expect(await discardOutboxRow(uuid(1))).toMatchObject({ kind });
    if (after) expect(await rowOf(1)).toMatchObject(after);
    else expect(await rowOf(1)).toBeUndefined();
    if (!sent) expect(get).not.toHaveBeenCalled();
    else expect(get.mock.calls[0]).toEqual(['/sales', { params: { client_uuid: uuid(1), per_page: 1 }, headers: { 'X-Branch-Id': '10' } }]);
  });

  it('a row that got attempts counts as sent; a synced row answers its invoice', async () => {
    await store(1);
    serve(() => httpError(500, 'Boom'));
    await syncOutbox();
    lookup(httpError(null, 'Network Error'));
    expect(await discardOutboxRow(uuid(1))).toEqual({ kind: 'unconfirmed' });
    serve(() => 'created');
    await syncOutbox();
    expect(await discardOutboxRow(uuid(1))).toEqual({ kind: 'booked', invoice_no: 'SALE-1' });
  });

  it('waits for a run to end, then finds the bill booked', async () => {
    await store(1, branchA, true);
    let answer: (v: unknown) => void = () => undefined;
    const post = vi.spyOn(apiClient, 'post').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const get = lookup([]);
    const run = syncOutbox();
    await vi.waitFor(() => expect(post).toHaveBeenCalled());
    let outcome: unknown;
    const discard = discardOutboxRow(uuid(1)).then((o) => (outcome = o));
    await new Promise((r) => setTimeout(r, 50));
    expect(outcome).toBeUndefined();
    answer({ data: { data: [{ client_uuid: uuid(1), status: 'created', sale_id: 5, invoice_no: 'SALE-5' }] } });
    await run;
    await discard;
    expect(outcome).toEqual({ kind: 'booked', invoice_no: 'SALE-5' });
    expect(get).not.toHaveBeenCalled();
  });

  it('leaves alone a row the counter is sending right now', async () => {
    const release = await beginCounterSend({ client_uuid: uuid(1) }, {}, branchA);
    expect(await discardOutboxRow(uuid(1))).toEqual({ kind: 'unconfirmed' });
    expect(await rowOf(1)).toMatchObject({ status: 'sending' });
    release();
  });

  it('a second syncer waits: a run while another holds the device lock does not start', async () => {
    await store(1);
    const other = await acquireDeviceLock('qv-outbox-run', false);
    serve(() => 'created');
    expect(await syncOutbox()).toBeUndefined();
    other?.();
    expect(await syncOutbox()).toEqual({ synced: 1, failed: 0 });
    expect(billLock(uuid(1))).toContain(uuid(1));
  });
});

describe('the chip', () => {
  it.each<[OutboxStatusView, string, string, string]>([
    [{ online: true, pending: 1, failed: 2, syncing: false }, 'Sync 1', 'failed', 'Online · 1 pending, 2 failed offline bills'],
    [{ online: false, pending: 1, failed: 0, syncing: false }, 'Offline', 'offline', 'Offline · 1 pending, 0 failed offline bills'],
    [{ online: true, pending: 0, failed: 3, syncing: false }, '3 failed', 'failed', 'Online · 0 pending, 3 failed offline bills'],
    [{ online: true, pending: 2, failed: 0, syncing: true }, 'Sync 2', 'pending', 'Online · 2 pending, 0 failed offline bills'],
    [{ online: true, pending: 0, failed: 0, syncing: false }, 'Online', 'plain', 'Online · 0 pending, 0 failed offline bills'],
    [
      { online: true, pending: 1, failed: 0, syncing: false, volatile: true },
      'Sync 1',
      'pending',
      'Online · 1 pending, 0 failed offline bills\nThis browser may not keep offline bills after it closes - keep it open until they are sent.',
    ],
  ])('%j', (view, text, tone, tooltip) => {
    expect(syncChipState(view)).toMatchObject({ text, tone, tooltip, warning: view.volatile ? expect.any(String) : null });
  });
});
