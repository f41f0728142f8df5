import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../http/client';
import { storageSet, storageRemove, TOKEN_KEY } from '../storage';
import {
  clearSyncedRows,
  closeOutboxDatabase,
  discardOutboxRow,
  enqueueOfflineSale,
  offlineBillNo,
  outboxCounts,
  outboxRows,
  setOutboxScopeReader,
  syncOutbox,
  type OutboxScope,
} from './outbox';
import { syncChipState } from './useOutboxStatus';

const branchA: OutboxScope = { company_id: 1, branch_id: 10, user_id: 5 };
const branchB: OutboxScope = { company_id: 1, branch_id: 11, user_id: 5 };
const otherShop: OutboxScope = { company_id: 2, branch_id: 10, user_id: 9 };
let scope: OutboxScope | null = branchA;

function uuid(n: number): string {
  return `${String(n).padStart(8, '0')}-0000-4000-8000-000000000000`;
}

async function store(n: number, where: OutboxScope = branchA): Promise<void> {
  vi.setSystemTime(new Date(Date.UTC(2026, 11, 17, 10, 0, n)));
  await enqueueOfflineSale({ client_uuid: uuid(n), items: [{ n }] }, { amount: n, customer_name: null }, where);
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
      if (status) data.push({ client_uuid: u, status, sale_id: 1, invoice_no: 'SALE-1', error: status === 'conflict' ? 'Only 2 in stock' : undefined });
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

  it('marks a batch that got a 500 and leaves the rest for the next run', async () => {
    for (let n = 1; n <= 45; n++) await store(n);
    const sent = serve((_, batch) => (batch === 1 ? httpError(500, 'Server exploded') : 'created'));
    expect(await syncOutbox()).toEqual({ synced: 20, failed: 0 });
    expect(sent).toHaveLength(2);
    const rows = (await outboxRows()).reverse();
    expect(rows.slice(20, 40).every((r) => r.status === 'pending' && r.attempts === 1 && r.last_error === 'Server exploded')).toBe(true);
    expect(rows.slice(40).every((r) => r.status === 'pending' && r.attempts === 0 && !r.last_error)).toBe(true);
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
    expect(byUuid[uuid(3)]).toMatchObject({ status: 'failed', last_error: 'Rejected by server' });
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

  it('refuses a discard during a run and clears only synced rows', async () => {
    await store(1);
    await store(2);
    let discarded: boolean | undefined;
    serve(
      (u) => (u === uuid(1) ? 'created' : undefined),
      () => {
        void discardOutboxRow(uuid(2)).then((d) => (discarded = d));
      },
    );
    await syncOutbox();
    await vi.waitFor(() => expect(discarded).toBe(false));
    expect(await discardOutboxRow(uuid(1))).toBe(false); // synced rows are cleared, not discarded
    expect(await discardOutboxRow(uuid(2))).toBe(true);
    await store(3);
    expect(await clearSyncedRows()).toBe(1);
    expect((await outboxRows()).map((r) => r.client_uuid)).toEqual([uuid(3)]);
  });
});

describe('the chip', () => {
  it.each([
    [{ online: true, pending: 1, failed: 2, syncing: false }, 'Sync 1', 'failed', 'Online · 1 pending, 2 failed offline bills'],
    [{ online: false, pending: 1, failed: 0, syncing: false }, 'Offline', 'offline', 'Offline · 1 pending, 0 failed offline bills'],
    [{ online: true, pending: 0, failed: 3, syncing: false }, '3 failed', 'failed', 'Online · 0 pending, 3 failed offline bills'],
    [{ online: true, pending: 2, failed: 0, syncing: true }, 'Sync 2', 'pending', 'Online · 2 pending, 0 failed offline bills'],
    [{ online: true, pending: 0, failed: 0, syncing: false }, 'Online', 'plain', 'Online · 0 pending, 0 failed offline bills'],
  ])('%j', (view, text, tone, tooltip) => {
    expect(syncChipState(view)).toMatchObject({ text, tone, tooltip });
  });
});
