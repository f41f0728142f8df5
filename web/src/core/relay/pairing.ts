// Pairing this device with a shop: reading the shop's pairing text and keeping it.
import { clearConnectionCache } from '../connection/cache';
import { CONN_MODE_KEY } from '../connection/mode';
import { storedPairing, type RelayPairing } from '../http';
import { DEVICE_KEY, LAN_KEY, PAIRING_KEY, storageRemove, storageSet, storageSetJson } from '../storage';

/** The company code written at sign-in and by pairing. */
export const SHOP_CODE_KEY = 'qv.shop';

const PREFIX = 'QVPAIR:';

/** What a pairing text carries. */
export interface PairingCode {
  device_id: string;
  shop: string;
  key?: string;
  relay?: string;
  name?: string;
  company?: string;
  lan?: string[];
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function decodeBase64Text(body: string): string | null {
  let clean = body.replace(/\s+/g, '').replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
  if (!/^[A-Za-z0-9+/]*$/.test(clean) || clean.length % 4 === 1) return null;
  clean += '='.repeat((4 - (clean.length % 4)) % 4);
  try {
    // One byte per character: the shop server writes the JSON in ASCII with \u escapes.
    return atob(clean);
  } catch {
    return null;
  }
}

/** Reads "QVPAIR:" + base64url JSON, or the bare JSON; null when the text is no pairing. */
export function parsePairingCode(input: string): PairingCode | null {
  const trimmed = (input ?? '').trim();
  const json = trimmed.startsWith(PREFIX) ? decodeBase64Text(trimmed.slice(PREFIX.length)) : trimmed;
  if (json === null) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(json);
  } catch {
    return null;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const obj = raw as Record<string, unknown>;
  const device_id = text(obj.device_id);
  const shop = text(obj.shop);
  if (!device_id || !shop) return null;
  const lan = Array.isArray(obj.lan) ? obj.lan.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : undefined;
  return {
    device_id,
    shop,
    key: text(obj.key),
    relay: text(obj.relay),
    name: text(obj.name),
    company: text(obj.company),
    lan: lan && lan.length ? lan : undefined,
  };
}

/** Keeps a pairing on this device and goes back to the automatic mode. */
export function applyPairing(pairing: PairingCode): void {
  if (pairing.key && pairing.relay) {
    const stored: RelayPairing = {
      relay: pairing.relay.replace(/\/+$/, ''),
      shop: pairing.shop,
      device_id: pairing.device_id,
      key: pairing.key,
      name: pairing.name,
      company: pairing.company,
    };
    storageSetJson(PAIRING_KEY, stored);
  } else {
    storageRemove(PAIRING_KEY);
    storageSet(DEVICE_KEY, pairing.device_id);
  }
  if (pairing.lan?.length) storageSet(LAN_KEY, pairing.lan[0].trim());
  storageSet(SHOP_CODE_KEY, pairing.shop);
  storageRemove(CONN_MODE_KEY);
  clearConnectionCache();
}

/** The stored relay pairing when complete (relay, shop, device id and key), else null. */
export function bridgePairing(): RelayPairing | null {
  return storedPairing();
}

/** Removes the relay pairing and the shop-network address; the device id and shop code stay. */
export function forgetPairing(): void {
  storageRemove(PAIRING_KEY);
  storageRemove(LAN_KEY);
  clearConnectionCache();
}
