// Locks shared by every tab and window of this browser profile: Web Locks where the browser
// has them, else a lease row in IndexedDB whose read-and-write runs in one transaction (so
// two tabs cannot both take it) and which a living holder renews; a holder that dies lets it
// expire. A tab's locks end with the tab.
import Dexie, { type Table } from 'dexie';

interface Lease {
  name: string;
  owner: string;
  until: number;
}

class LeaseDatabase extends Dexie {
  leases!: Table<Lease, string>;
  constructor() {
    super('quillmere-locks');
    this.version(1).stores({ leases: 'name' });
  }
}

export const LEASE_MS = 20_000;
const RENEW_MS = 5_000;
const POLL_MS = 200;

let database: LeaseDatabase | null = null;
function leases(): Table<Lease, string> {
  database ??= new LeaseDatabase();
  return database.leases;
}

/** Closes the lease database (tests delete it between cases). */
export function closeLeaseDatabase(): void {
  database?.close();
  database = null;
}

const PAGE = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
/** Names this page holds through the lease fallback (a page never holds a lock twice). */
const heldHere = new Set<string>();

interface LockManagerLike {
  request: (name: string, options: { ifAvailable?: boolean }, callback: (lock: unknown) => Promise<unknown>) => Promise<unknown>;
}

function webLocks(): LockManagerLike | null {
  const locks = (typeof navigator === 'undefined' ? undefined : (navigator as { locks?: LockManagerLike }).locks) ?? null;
  return locks && typeof locks.request === 'function' ? locks : null;
}

let taken = 0;

/** Takes the lease; answers its owner token, or null while a living holder has it. */
async function takeLease(name: string): Promise<string | null> {
  if (heldHere.has(name)) return null;
  const table = leases();
  const token = `${PAGE}:${++taken}`;
  const ok = await table.db.transaction('rw', table, async () => {
    const now = Date.now();
    const row = await table.get(name);
    // A lease left by this page is over (the page does not hold the name any more).
    if (row && row.until > now && !row.owner.startsWith(`${PAGE}:`)) return false;
    await table.put({ name, owner: token, until: now + LEASE_MS });
    return true;
  });
  if (!ok) return null;
  heldHere.add(name);
  return token;
}

function leaseRelease(name: string, token: string): () => void {
  const renew = setInterval(() => {
    void leases()
      .where('name')
      .equals(name)
      .filter((row) => row.owner === token)
      .modify({ until: Date.now() + LEASE_MS })
      .catch(() => undefined);
  }, RENEW_MS);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    clearInterval(renew);
    heldHere.delete(name);
    const table = leases();
    void table.db
      .transaction('rw', table, async () => {
        const row = await table.get(name);
        if (row?.owner === token) await table.delete(name);
      })
      .catch(() => undefined);
  };
}

/**
 * Takes the lock `name` and answers its release function; with `wait` false answers null at
 * once when another holder has it.
 */
export async function acquireDeviceLock(name: string, wait: boolean): Promise<(() => void) | null> {
  const locks = webLocks();
  if (locks) {
    const viaWebLocks = await new Promise<(() => void) | null | 'unusable'>((resolve) => {
      try {
        locks
          .request(name, { ifAvailable: !wait }, (lock) => {
            if (!lock) {
              resolve(null);
              return Promise.resolve();
            }
            return new Promise<void>((release) => resolve(() => release()));
          })
          .catch(() => resolve('unusable'));
      } catch {
        resolve('unusable');
      }
    });
    // A page whose origin may not use Web Locks falls back to the lease.
    if (viaWebLocks !== 'unusable') return viaWebLocks;
  }
  for (;;) {
    const token = await takeLease(name);
    if (token) return leaseRelease(name, token);
    if (!wait) return null;
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

/** Runs `work` holding the lock; answers `busy` without running it when `wait` is false and the lock is held. */
export async function withDeviceLock<T, B>(name: string, wait: boolean, busy: B, work: () => Promise<T>): Promise<T | B> {
  const release = await acquireDeviceLock(name, wait);
  if (!release) return busy;
  try {
    return await work();
  } finally {
    release();
  }
}
