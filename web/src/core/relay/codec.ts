// Base64 and AES-GCM for the relay transport. Large bodies go through base64 in slices so
// that no single call builds an oversized argument list.

const SLICE = 32_768;

/** Standard base64 (padded) of bytes, converted 32,768 bytes at a time. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

/** Reads standard or url-safe base64, with or without padding; throws on other characters. */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  let clean = text.replace(/\s+/g, '').replace(/-/g, '+').replace(/_/g, '/');
  clean = clean.replace(/=+$/, '');
  if (clean.length % 4 === 1) throw new Error('Invalid base64 text');
  clean += '='.repeat((4 - (clean.length % 4)) % 4);
  const binary = atob(clean);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function utf8Bytes(text: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(text) as Uint8Array<ArrayBuffer>;
}

export function utf8Text(bytes: Uint8Array): string {
  return new TextDecoder().decode(bytes);
}

export const NO_SECURE_CONTEXT_TEXT = 'Secure remote connection needs the Quillmere app (secure context).';

function subtle(): SubtleCrypto {
  const api = typeof globalThis.crypto === 'object' ? globalThis.crypto?.subtle : undefined;
  if (!api) throw new Error(NO_SECURE_CONTEXT_TEXT);
  return api;
}

export function hasWebCrypto(): boolean {
  return typeof globalThis.crypto === 'object' && !!globalThis.crypto?.subtle;
}

// One imported key per distinct key text, for the life of the page; never extractable.
const keys = new Map<string, Promise<CryptoKey>>();

export function importRelayKey(keyText: string): Promise<CryptoKey> {
  let key = keys.get(keyText);
  if (!key) {
    key = Promise.resolve().then(() =>
      subtle().importKey('raw', base64ToBytes(keyText), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']),
    );
    // A failed import is not kept: the next request tries again.
    key.catch(() => keys.delete(keyText));
    keys.set(keyText, key);
  }
  return key;
}

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  return bytes;
}

/** base64(IV ‖ ciphertext ‖ tag) of a text; the IV is random unless given (fixed IVs only in tests). */
export async function seal(keyText: string, plain: string, iv: Uint8Array<ArrayBuffer> = randomBytes(12)): Promise<string> {
  const key = await importRelayKey(keyText);
  const sealed = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, key, utf8Bytes(plain)));
  const out = new Uint8Array(iv.length + sealed.length);
  out.set(iv, 0);
  out.set(sealed, iv.length);
  return bytesToBase64(out);
}

/** Opens a sealed text; fails with the cryptography's own error when it does not open. */
export async function open(keyText: string, sealedText: string): Promise<string> {
  const key = await importRelayKey(keyText);
  const bytes = base64ToBytes(sealedText);
  const plain = await subtle().decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, 12) }, key, bytes.subarray(12));
  return utf8Text(new Uint8Array(plain));
}
