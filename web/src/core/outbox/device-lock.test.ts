import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { afterEach, describe, expect, it } from 'vitest';
import { acquireDeviceLock, closeLeaseDatabase, LEASE_MS } from './device-lock';

afterEach(async () => {
  closeLeaseDatabase();
  await Dexie.delete('quillmere-locks');
});

/** A lease written by another tab, as it stands in IndexedDB. */
async function foreignLease(name: string, until: number): Promise<void> {
  const other = new Dexie('quillmere-locks');
  other.version(1).stores({ leases: 'name' });
  await other.table('leases').put({ name, owner: 'another-tab', until });
  other.close();
}

describe('the IndexedDB lease (browsers without Web Locks)', () => {
  it.each([
    ['a living tab holds it', Date.now() + LEASE_MS, false],
    ['its holder died and the lease ran out', Date.now() - 1, true],
  ])('%s', async (_name, until, free) => {
    await foreignLease('run', until);
    const release = await acquireDeviceLock('run', false);
    expect(release !== null).toBe(free);
    release?.();
  });

  it('is held once per page; a waiter gets it when the holder lets go', async () => {
    const first = await acquireDeviceLock('run', false);
    expect(first).not.toBeNull();
    expect(await acquireDeviceLock('run', false)).toBeNull();
    let second: (() => void) | null = null;
    const waiting = acquireDeviceLock('run', true).then((r) => (second = r));
    await new Promise((r) => setTimeout(r, 300));
    expect(second).toBeNull();
    first?.();
    await waiting;
    expect(second).not.toBeNull();
    second!();
    expect(await acquireDeviceLock('other', false)).not.toBeNull();
  });
});
