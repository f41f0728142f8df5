// The resolver's cache: the last resolved connection, when it was resolved, and who listens.
// Kept apart from the resolver so that pairing can clear it without a circular import.
import type { ResolvedConnection } from '../http';

interface Cached {
  value: ResolvedConnection;
  at: number;
}

let cached: Cached | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch {
      /* one listener's fault must not stop the others */
    }
  }
}

/** The cached value without probing: null before the first resolution and right after a clearing. */
export function lastConnection(): ResolvedConnection | null {
  return cached?.value ?? null;
}

export function cachedEntry(): Readonly<Cached> | null {
  return cached;
}

/** Stores a resolution; listeners run when the value differs from the one cached before. */
export function storeConnection(value: ResolvedConnection, at: number): void {
  const before = cached?.value ?? null;
  cached = { value, at };
  if (before !== value) notify();
}

/** Forgets the resolution (the next request probes again) and runs the listeners. */
export function clearConnectionCache(): void {
  cached = null;
  notify();
}

/** Adds a change listener; answers the function that removes it. */
export function onConnectionChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
