import { useSyncExternalStore } from 'react';
import { androidBridge, isDesktop, isNativeApp } from '../bridge';
import { randomUuid, hasCryptoRandom } from '../random';
import { DEVICE_KEY, PAIRING_KEY, storageGet, storageGetJson, storageSet } from '../storage';

/** The application version sent with every request; the desktop host is built with the same. */
export const APP_VERSION = '1.5.2';

export type ClientPlatform = 'android' | 'desktop' | 'web';

/** The relay pairing stored on this device. */
export interface RelayPairing {
  relay: string;
  shop: string;
  device_id: string;
  key: string;
  name?: string;
  company?: string;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The stored relay pairing when it is complete (shop, key, relay and device id); else null. */
export function storedPairing(): RelayPairing | null {
  const raw = storageGetJson<Record<string, unknown>>(PAIRING_KEY);
  if (!raw || typeof raw !== 'object') return null;
  const pairing: RelayPairing = {
    relay: text(raw.relay),
    shop: text(raw.shop),
    device_id: text(raw.device_id),
    key: text(raw.key),
    name: text(raw.name) || undefined,
    company: text(raw.company) || undefined,
  };
  return pairing.relay && pairing.shop && pairing.device_id && pairing.key ? pairing : null;
}

export function clientPlatform(): ClientPlatform {
  if (androidBridge()) return 'android';
  if (isDesktop()) return 'desktop';
  return 'web';
}

function twentyRandomChars(): string {
  if (hasCryptoRandom()) return randomUuid().replace(/-/g, '').slice(0, 20);
  const fromTime = Date.now().toString(36) + Math.random().toString(36).slice(2);
  return fromTime.padEnd(20, '0').slice(0, 20);
}

/** The id of this device: the pairing's, else the stored one, else a new one stored at once. */
export function deviceId(): string {
  const pairing = storedPairing();
  if (pairing) return pairing.device_id;
  const stored = storageGet(DEVICE_KEY);
  if (stored) return stored;
  const id = `${clientPlatform()}-${twentyRandomChars()}`;
  storageSet(DEVICE_KEY, id);
  return id;
}

function systemOf(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes('android')) return 'Android';
  if (ua.includes('windows')) return 'Windows';
  if (ua.includes('mac')) return 'Mac';
  if (ua.includes('linux')) return 'Linux';
  return 'Device';
}

/** Printable ASCII only, at most 100 characters: the value travels in an HTTP header. */
export function headerSafe(value: string): string {
  return value.replace(/[^\x20-\x7e]/g, '').slice(0, 100);
}

export function deviceName(): string {
  const pairingName = storedPairing()?.name;
  if (pairingName) return headerSafe(pairingName);
  const platform = clientPlatform();
  const kind = platform === 'android' ? 'Phone' : platform === 'desktop' ? 'Desktop' : 'Browser';
  const ua = typeof navigator === 'undefined' ? '' : navigator.userAgent ?? '';
  return headerSafe(`${kind} (${systemOf(ua)})`);
}

const KEY_HINT = /\s*\((?:Ctrl|Alt|Shift|F\d{1,2})\b[^)]*\)/g;

/** Inside the Android wrapper, removes bracketed key hints from a label ("New (Ctrl+N / F3)" → "New"). */
export function stripShortcutHints(label: string): string {
  return isNativeApp() ? label.replace(KEY_HINT, '') : label;
}

const MOBILE_QUERY = '(max-width: 760px)';

function mobileNow(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(MOBILE_QUERY).matches
    : false;
}

function subscribeMobile(onChange: () => void): () => void {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => {};
  const list = window.matchMedia(MOBILE_QUERY);
  list.addEventListener('change', onChange);
  return () => list.removeEventListener('change', onChange);
}

/** True while the viewport is 760 CSS pixels wide or less, following changes live. */
export function useIsMobile(): boolean {
  return useSyncExternalStore(subscribeMobile, mobileNow, () => false);
}
