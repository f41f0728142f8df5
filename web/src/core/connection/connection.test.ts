// @vitest-environment jsdom
import { renderHook, act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient, setConnectionResolver, setRelayAdapter } from '../http';
import {
  clearConnectionCache,
  connectionAddress,
  connectionMode,
  installConnection,
  lanUrl,
  lastConnection,
  onConnectionChange,
  pingLan,
  requestsUseSavedServer,
  resolveConnection,
  setConnectionMode,
  setLanUrl,
  useConnectionStatus,
} from '.';

const PAIRING = { relay: 'https://relay.test', shop: 'demo', device_id: 'web-d1', key: 'a2V5' };

type Reply = number | 'error' | 'hang';

/** A fake fetch: the LAN ping and the relay status answer from the given replies. */
function fakeNetwork(ping: Reply = 404, online = true) {
  const calls: string[] = [];
  const fetchFake = vi.fn((input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = String(input);
    calls.push(url);
    if (url.includes('/bridge/status')) {
      return Promise.resolve(new Response(JSON.stringify({ data: { online } }), { status: 200 }));
    }
    if (ping === 'error') return Promise.reject(new TypeError('Failed to fetch'));
    if (ping === 'hang') {
      return new Promise((_resolve, reject) => {
        init?.signal?.addEventListener('abort', () => reject(new DOMException('Aborted', 'AbortError')));
      });
    }
    return Promise.resolve(new Response(ping === 204 ? null : '{}', { status: ping }));
  });
  vi.stubGlobal('fetch', fetchFake);
  return { calls, fetch: fetchFake };
}

beforeEach(() => {
  localStorage.clear();
  clearConnectionCache();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setConnectionResolver(null);
  setRelayAdapter(null);
});

describe('resolveConnection', () => {
  it.each([
    ['auto with nothing stored', {}, 404, true, 'cloud', 0],
    ['auto, LAN ping 2xx', { lan: '192.168.1.10:786' }, 204, true, 'lan', 1],
    ['auto, LAN 404, pairing, relay online', { lan: '192.168.1.10:786', pairing: PAIRING }, 404, true, 'bridge', 2],
    ['auto, LAN 404, no pairing: never the cloud', { lan: '192.168.1.10:786' }, 404, true, 'unavailable', 1],
    ['auto, LAN unreachable, pairing, relay offline', { lan: '192.168.1.10:786', pairing: PAIRING }, 'error', false, 'unavailable', 2],
    ['auto, pairing only, relay online', { pairing: PAIRING }, 404, true, 'bridge', 1],
    ['auto, keyless pairing only: counts as no pairing', { pairing: { ...PAIRING, key: '' } }, 404, true, 'cloud', 0],
    ['cloud with everything stored', { mode: 'cloud', lan: 'x:786', pairing: PAIRING }, 204, true, 'cloud', 0],
    ['lan with an address, no probe', { mode: 'lan', lan: 'x:786' }, 'error', true, 'lan', 0],
    ['lan without an address', { mode: 'lan' }, 204, true, 'unavailable', 0],
    ['bridge with a pairing, no probe', { mode: 'bridge', pairing: PAIRING }, 204, false, 'bridge', 0],
    ['bridge with a keyless pairing', { mode: 'bridge', pairing: { ...PAIRING, key: '' } }, 204, true, 'unavailable', 0],
    ['an unknown stored mode counts as auto', { mode: 'wifi' }, 204, true, 'cloud', 0],
  ] as const)('%s', async (_name, stored, ping, online, expected, probes) => {
    const s = stored as { mode?: string; lan?: string; pairing?: object };
    if (s.mode) localStorage.setItem('qv.conn.mode', s.mode);
    if (s.lan) localStorage.setItem('qv.lan', s.lan);
    if (s.pairing) localStorage.setItem('qv.bridge', JSON.stringify(s.pairing));
    const net = fakeNetwork(ping, online);
    expect(await resolveConnection()).toBe(expected);
    expect(net.calls).toHaveLength(probes);
  });

  it('probes a scheme-less address as http at /api/v1/lan/ping, and the relay by shop code', async () => {
    localStorage.setItem('qv.lan', ' 192.168.1.10:786 ');
    localStorage.setItem('qv.bridge', JSON.stringify({ ...PAIRING, shop: 'demo shop&1' }));
    const net = fakeNetwork(500);
    await resolveConnection();
    expect(net.calls).toEqual([
      'http://192.168.1.10:786/api/v1/lan/ping',
      'https://relay.test/api/v1/bridge/status?shop=demo%20shop%261',
    ]);
    expect(net.fetch.mock.calls[0][1]).toMatchObject({ cache: 'no-store' });
  });

  it('59 s share one resolution, 61 s probe again, an offline event in between forces a probe', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    installConnection();
    localStorage.setItem('qv.lan', '192.168.1.10:786');
    const net = fakeNetwork(204);
    await resolveConnection();
    vi.advanceTimersByTime(59_000);
    await resolveConnection();
    expect(net.calls).toHaveLength(1);
    vi.advanceTimersByTime(2_000);
    await resolveConnection();
    expect(net.calls).toHaveLength(2);
    vi.advanceTimersByTime(10_000);
    window.dispatchEvent(new Event('offline'));
    expect(lastConnection()).toBeNull();
    await resolveConnection();
    expect(net.calls).toHaveLength(3);
    await resolveConnection(true);
    expect(net.calls).toHaveLength(4);
  });

  it('the ping gives up at 1,800 ms', async () => {
    vi.useFakeTimers();
    fakeNetwork('hang');
    let settled: boolean | undefined;
    void pingLan('192.168.1.10:786').then((ok) => (settled = ok));
    await vi.advanceTimersByTimeAsync(1_799);
    expect(settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(false);
  });

  it('listeners run on a change of value and on every clearing, not on a repeat', async () => {
    fakeNetwork();
    const seen: (string | null)[] = [];
    const stop = onConnectionChange(() => seen.push(lastConnection()));
    await resolveConnection(true);
    await resolveConnection(true);
    setConnectionMode('lan');
    await resolveConnection();
    setLanUrl('  10.0.0.5:786 ');
    stop();
    expect(seen).toEqual(['cloud', null, 'unavailable', null]);
    expect([connectionMode(), lanUrl()]).toEqual(['lan', '10.0.0.5:786']);
    setLanUrl('   ');
    setConnectionMode('auto');
    expect(localStorage.getItem('qv.lan')).toBeNull();
    expect(localStorage.getItem('qv.conn.mode')).toBeNull();
  });

  it('useConnectionStatus follows the resolver', async () => {
    fakeNetwork();
    const { result } = renderHook(() => useConnectionStatus());
    expect(result.current).toBeNull();
    await act(() => resolveConnection());
    expect(result.current).toBe('cloud');
    act(() => clearConnectionCache());
    expect(result.current).toBeNull();
  });
});

describe('the client behind the resolver', () => {
  it('sends to the shop-network address in lan, and nothing at all when unavailable', async () => {
    installConnection();
    fakeNetwork();
    const seen: string[] = [];
    apiClient.defaults.adapter = async (config) => {
      seen.push(`${config.baseURL}${config.url}`);
      return { data: {}, status: 200, statusText: 'OK', headers: {}, config };
    };
    localStorage.setItem('qv.server', 'https://cloud.example');
    localStorage.setItem('qv.conn.mode', 'lan');
    localStorage.setItem('qv.lan', '192.168.1.10:786');
    await apiClient.get('/items');
    setLanUrl('');
    await expect(apiClient.get('/items')).rejects.toMatchObject({ response: { status: 503 } });
    expect(seen).toEqual(['http://192.168.1.10:786/api/v1/items']);
  });
});

describe('the saved server and the address used', () => {
  it.each([
    ['auto, nothing stored: the saved server', {}, true],
    ['cloud: the saved server', { mode: 'cloud', pairing: PAIRING }, true],
    ['auto with a pairing: not the saved server', { pairing: PAIRING }, false],
    ['auto with a shop-network address: not the saved server', { lan: '10.0.0.5:786' }, false],
    ['lan: not the saved server', { mode: 'lan' }, false],
    ['bridge: not the saved server', { mode: 'bridge' }, false],
  ] as const)('%s', (_name, stored, expected) => {
    const s = stored as { mode?: string; lan?: string; pairing?: object };
    if (s.mode) localStorage.setItem('qv.conn.mode', s.mode);
    if (s.lan) localStorage.setItem('qv.lan', s.lan);
    if (s.pairing) localStorage.setItem('qv.bridge', JSON.stringify(s.pairing));
    expect(requestsUseSavedServer()).toBe(expected);
  });

  it('names the shop-network address after a lan resolution, else the saved server', async () => {
    fakeNetwork(200);
    localStorage.setItem('qv.server', 'pharmacy-pc:8080');
    expect(connectionAddress()).toBe('http://pharmacy-pc:8080');
    localStorage.setItem('qv.lan', '192.168.1.10:786');
    await resolveConnection(true);
    expect(connectionAddress()).toBe('http://192.168.1.10:786');
  });
});
