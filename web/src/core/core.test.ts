// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getInvoke, isDesktop, isNativeApp } from './bridge';
import { randomUuid } from './random';
import { shortcutsKey, storageGet, storageGetJson, storageRemove, storageSet, sessionGet, sessionSet } from './storage';

afterEach(() => {
  vi.restoreAllMocks();
  delete window.qvHost;
  delete window.qvHostLink;
  delete window.qvAndroid;
  localStorage.clear();
});

describe('guarded storage', () => {
  it('reads, writes and removes values in both areas', () => {
    storageSet('qv.token', 'abc');
    sessionSet('qv.chunkReloadAt', '5');
    expect(storageGet('qv.token')).toBe('abc');
    expect(sessionGet('qv.chunkReloadAt')).toBe('5');
    storageRemove('qv.token');
    expect(storageGet('qv.token')).toBeNull();
  });

  it('treats a failing storage as absent and ignores failed writes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => storageSet('qv.token', 'x')).not.toThrow();
    expect(storageGet('qv.token')).toBeNull();
    expect(storageGetJson('qv.bridge')).toBeNull();
  });

  it('reads unparsable JSON as absent and names the shortcut keys by profile', () => {
    storageSet('qv.bridge', '{not json');
    expect(storageGetJson('qv.bridge')).toBeNull();
    expect(shortcutsKey('quillmere')).toBe('qv.shortcuts');
    expect(shortcutsKey('marg')).toBe('qv.shortcuts.marg');
  });
});

describe('desktop bridge', () => {
  it('finds the invoke function in the four places, in order', () => {
    const core = vi.fn();
    const own = vi.fn();
    const legacy = vi.fn();
    const link = vi.fn();
    expect(getInvoke()).toBeUndefined();
    expect(isDesktop()).toBe(false);
    window.qvHostLink = { invoke: link };
    expect(isDesktop()).toBe(true);
    expect(getInvoke()).toBe(link);
    window.qvHost = { legacy: { invoke: legacy } };
    expect(getInvoke()).toBe(legacy);
    window.qvHost.invoke = own;
    expect(getInvoke()).toBe(own);
    window.qvHost.core = { invoke: core };
    expect(getInvoke()).toBe(core);
  });

  it('counts the Android wrapper only when it reports a native platform', () => {
    window.qvAndroid = { isNativePlatform: () => false };
    expect(isNativeApp()).toBe(false);
    window.qvAndroid = { isNativePlatform: () => true };
    expect(isNativeApp()).toBe(true);
  });
});

describe('randomUuid', () => {
  it('makes version 4 UUIDs from getRandomValues when randomUUID is missing', () => {
    vi.spyOn(crypto, 'randomUUID').mockImplementation(() => {
      throw new TypeError('not available');
    });
    const ids = new Set(Array.from({ length: 200 }, () => randomUuid()));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
