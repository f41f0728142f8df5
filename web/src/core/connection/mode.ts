// The connection mode and the shop-network address chosen on this device.
import { LAN_KEY, storageGet, storageRemove, storageSet } from '../storage';
import { clearConnectionCache } from './cache';

export const CONN_MODE_KEY = 'qv.conn.mode';

export type ConnectionMode = 'auto' | 'cloud' | 'lan' | 'bridge';

export interface ConnectionModeInfo {
  mode: ConnectionMode;
  label: string;
  hint: string;
}

export const CONNECTION_MODES: readonly ConnectionModeInfo[] = [
  {
    mode: 'auto',
    label: 'Auto',
    hint: 'Shop Wi-Fi first, then the secure connection. A paired shop never falls back to the cloud.',
  },
  { mode: 'cloud', label: 'Online cloud', hint: 'The Quillmere cloud, or the server address saved at sign-in.' },
  { mode: 'lan', label: 'Local shop server', hint: 'Shop network only, e.g. http://192.168.1.10:786' },
  {
    mode: 'bridge',
    label: 'Remote local server',
    hint: 'Outside the shop: encrypted connection to the shop server (shop code compulsory).',
  },
];

/** The stored mode; absent or any unknown value reads as `auto`. */
export function connectionMode(): ConnectionMode {
  const stored = storageGet(CONN_MODE_KEY);
  return stored === 'cloud' || stored === 'lan' || stored === 'bridge' ? stored : 'auto';
}

export function setConnectionMode(mode: ConnectionMode): void {
  if (mode === 'auto') storageRemove(CONN_MODE_KEY);
  else storageSet(CONN_MODE_KEY, mode);
  clearConnectionCache();
}

/** The shop-network address as entered, or "". */
export function lanUrl(): string {
  return storageGet(LAN_KEY) ?? '';
}

export function setLanUrl(address: string): void {
  const trimmed = address.trim();
  if (trimmed) storageSet(LAN_KEY, trimmed);
  else storageRemove(LAN_KEY);
  clearConnectionCache();
}
