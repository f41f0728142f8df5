// Before every request: which way the shop's server is reached now. Explicit modes answer at
// once; `auto` probes the shop network first, then the relay, and a device that knows a shop
// (paired, or with a shop-network address) never falls back to the cloud.
import { useSyncExternalStore } from 'react';
import { normalizeServerUrl, setConnectionResolver, setRelayAdapter, type ResolvedConnection } from '../http';
import { bridgePairing, relayAdapter, relayOnline } from '../relay';
import { SERVER_KEY, storageGet } from '../storage';
import { cachedEntry, clearConnectionCache, lastConnection, onConnectionChange, storeConnection } from './cache';
import { connectionMode, lanUrl } from './mode';

/** How long one resolution serves every request of the page. */
export const RESOLUTION_TTL_MS = 60_000;
/** The shop-network ping gives up after this long. */
export const LAN_PING_TIMEOUT_MS = 1_800;

/** GET <address>/api/v1/lan/ping: true for any 2xx answer; an abort or any error is false. */
export async function pingLan(address: string): Promise<boolean> {
  const base = normalizeServerUrl(address);
  if (!base) return false;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), LAN_PING_TIMEOUT_MS);
  try {
    const response = await fetch(`${base}/api/v1/lan/ping`, { cache: 'no-store', signal: controller.signal });
    return response.status >= 200 && response.status < 300;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

async function probe(): Promise<ResolvedConnection> {
  const mode = connectionMode();
  const pairing = bridgePairing();
  const lan = lanUrl().trim();
  if (mode === 'cloud') return 'cloud';
  if (mode === 'lan') return lan ? 'lan' : 'unavailable';
  if (mode === 'bridge') return pairing ? 'bridge' : 'unavailable';
  if (!pairing && !lan) return 'cloud';
  if (lan && (await pingLan(lan))) return 'lan';
  if (pairing && (await relayOnline(pairing))) return 'bridge';
  return 'unavailable';
}

/** The resolved connection, from the cache while it is younger than a minute unless forced. */
export async function resolveConnection(force = false): Promise<ResolvedConnection> {
  const entry = cachedEntry();
  if (!force && entry && Date.now() - entry.at < RESOLUTION_TTL_MS) return entry.value;
  const value = await probe();
  storeConnection(value, Date.now());
  return value;
}

/** The current resolution, re-rendering on every change (null until one is made). */
export function useConnectionStatus(): ResolvedConnection | null {
  return useSyncExternalStore(onConnectionChange, lastConnection, lastConnection);
}

/**
 * True while requests go to the server address saved at sign-in (`qv.server`): mode cloud,
 * or auto on a device that has neither a pairing nor a shop-network address.
 */
export function requestsUseSavedServer(): boolean {
  const mode = connectionMode();
  if (mode === 'cloud') return true;
  return mode === 'auto' && !bridgePairing() && !lanUrl().trim();
}

/** The server address the last requests really went to: the shop-network one or the saved one. */
export function connectionAddress(): string {
  if (lastConnection() === 'lan') return normalizeServerUrl(lanUrl());
  return normalizeServerUrl(storageGet(SERVER_KEY));
}

let installed = false;

/** Hands the resolver and the relay transport to the client; online and offline clear the cache. */
export function installConnection(): void {
  setConnectionResolver(() => resolveConnection());
  setRelayAdapter(relayAdapter);
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener('online', clearConnectionCache);
  window.addEventListener('offline', clearConnectionCache);
}
