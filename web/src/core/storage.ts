// Guarded access to the device's web storage. Every key of the page begins with "qv.".
// Private windows, full quotas and blocked storage must never break a screen: a read that
// fails counts as absent and a write that fails is ignored.

export const TOKEN_KEY = 'qv.token';
export const BRANCH_KEY = 'qv.branch';
export const SERVER_KEY = 'qv.server';
export const DEVICE_KEY = 'qv.device';
export const LAN_KEY = 'qv.lan';
export const PAIRING_KEY = 'qv.bridge';
export const THEME_KEY = 'qv.theme';
export const SHORTCUTS_KEY = 'qv.shortcuts';

/** The device storage key of the keyboard overrides of a profile. */
export function shortcutsKey(profile: string): string {
  return profile === 'quillmere' ? SHORTCUTS_KEY : `${SHORTCUTS_KEY}.${profile}`;
}

type Area = 'local' | 'session';

function area(kind: Area): Storage | null {
  try {
    return kind === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

function read(kind: Area, key: string): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(kind: Area, key: string, value: string): void {
  try {
    area(kind)?.setItem(key, value);
  } catch {
    /* storage full or blocked: the value is simply not kept */
  }
}

function remove(kind: Area, key: string): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    /* ignored like a failed write */
  }
}

export const storageGet = (key: string): string | null => read('local', key);
export const storageSet = (key: string, value: string): void => write('local', key, value);
export const storageRemove = (key: string): void => remove('local', key);

export const sessionGet = (key: string): string | null => read('session', key);
export const sessionSet = (key: string, value: string): void => write('session', key, value);
export const sessionRemove = (key: string): void => remove('session', key);

/** Reads a JSON value; absent, unreadable or unparsable storage gives null. */
export function storageGetJson<T = unknown>(key: string): T | null {
  const text = storageGet(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
  }
}

export function storageSetJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  storageSet(key, text);
}
