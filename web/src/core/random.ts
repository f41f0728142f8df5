// Random identifiers. Pages served over plain http (a shop server on the LAN) are not a
// secure context and lack crypto.randomUUID, so the fallback draws from getRandomValues;
// Math.random is used only where no Web Crypto exists at all.

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function randomBytes(count: number): Uint8Array | null {
  const c = globalThis.crypto;
  if (c && typeof c.getRandomValues === 'function') {
    try {
      return c.getRandomValues(new Uint8Array(count));
    } catch {
      return null;
    }
  }
  return null;
}

/** A random UUID of version 4 in its usual text form. */
export function randomUuid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') {
    try {
      return c.randomUUID();
    } catch {
      /* not a secure context: fall through */
    }
  }
  let bytes = randomBytes(16);
  if (!bytes) {
    bytes = new Uint8Array(16);
    for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const h = hex(bytes);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** True when some Web Crypto random source exists. */
export function hasCryptoRandom(): boolean {
  const c = globalThis.crypto;
  return !!c && (typeof c.randomUUID === 'function' || typeof c.getRandomValues === 'function');
}
