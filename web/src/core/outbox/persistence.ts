// Whether this browser keeps the device's storage when it closes: a private window or a
// refused persistence request may drop offline bills with the window.

export const VOLATILE_STORAGE_WARNING =
  'This browser may not keep offline bills after it closes - keep it open until they are sent.';

interface StorageManagerLike {
  persist?: () => Promise<boolean>;
  persisted?: () => Promise<boolean>;
}

function storageManager(): StorageManagerLike | null {
  if (typeof navigator === 'undefined') return null;
  return (navigator as { storage?: StorageManagerLike }).storage ?? null;
}

let asked: Promise<boolean> | null = null;

/** Asks once per page for persistent storage; answers whether storage is persistent. */
export function requestPersistentStorage(): Promise<boolean> {
  asked ??= (async () => {
    const storage = storageManager();
    try {
      if (storage?.persisted && (await storage.persisted())) return true;
      return storage?.persist ? await storage.persist() : false;
    } catch {
      return false;
    }
  })();
  return asked;
}

/**
 * The answer of `requestPersistentStorage`, or false when it takes longer than `ms` (a
 * browser that asks the user answers only once the user does).
 */
export function persistentStorageWithin(ms: number): Promise<boolean> {
  return Promise.race([requestPersistentStorage(), new Promise<boolean>((resolve) => setTimeout(() => resolve(false), ms))]);
}

/** Whether storage is persistent now (asks nothing of the user). */
export async function storagePersistent(): Promise<boolean> {
  const storage = storageManager();
  try {
    return storage?.persisted ? await storage.persisted() : false;
  } catch {
    return false;
  }
}

/** Forgets the answer of this page (tests). */
export function resetPersistenceRequest(): void {
  asked = null;
}
