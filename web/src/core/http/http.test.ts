// @vitest-environment jsdom
import { AxiosError, AxiosHeaders, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  apiClient,
  deviceId,
  deviceName,
  errorMessage,
  fetchBlob,
  filenameFromDisposition,
  isNetworkError,
  LOCAL_SERVER_UNAVAILABLE_EVENT,
  normalizeServerUrl,
  setConnectionResolver,
  setRelayAdapter,
  setUnauthorizedHandler,
  stripShortcutHints,
  useIsMobile,
  validationErrors,
} from '.';
import type { ResolvedConnection } from './types';

type Answer = { status: number; data?: unknown; statusText?: string; headers?: Record<string, string> } | 'no-answer';

const seen: InternalAxiosRequestConfig[] = [];
let answer: Answer = { status: 200, data: { data: 'ok' } };

function fakeAdapter(config: InternalAxiosRequestConfig): Promise<AxiosResponse> {
  seen.push(config);
  if (answer === 'no-answer') return Promise.reject(new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {}));
  const response: AxiosResponse = {
    data: answer.data,
    status: answer.status,
    statusText: answer.statusText ?? '',
    headers: answer.headers ?? {},
    config,
  };
  if (answer.status >= 400) {
    return Promise.reject(new AxiosError('failed', AxiosError.ERR_BAD_RESPONSE, config, {}, response));
  }
  return Promise.resolve(response);
}

function header(config: InternalAxiosRequestConfig, name: string): unknown {
  return AxiosHeaders.from(config.headers).get(name);
}

function httpError(status: number, data?: unknown, statusText = ''): AxiosError {
  const config = { headers: new AxiosHeaders() } as InternalAxiosRequestConfig;
  return new AxiosError('failed', 'ERR_BAD_RESPONSE', config, {}, { status, data, statusText, headers: {}, config });
}

beforeEach(() => {
  localStorage.clear();
  seen.length = 0;
  answer = { status: 200, data: { data: 'ok' } };
  apiClient.defaults.adapter = fakeAdapter;
});

afterEach(() => {
  setUnauthorizedHandler(null);
  setConnectionResolver(null);
  setRelayAdapter(null);
  delete window.qvHost;
  delete window.qvAndroid;
  vi.restoreAllMocks();
});

describe('normalizeServerUrl', () => {
  it.each([
    ['192.168.1.10:786', 'http://192.168.1.10:786'],
    ['localhost', 'http://localhost'],
    ['172.20.0.5/api', 'http://172.20.0.5'],
    ['172.32.0.5', 'http://172.32.0.5'],
    ['10.0.0.2', 'http://10.0.0.2'],
    ['pharmacy-pc:8080', 'http://pharmacy-pc:8080'],
    ['server-pc', 'https://server-pc'],
    ['HTTPS://SERVER-PC/x/', 'https://server-pc'],
    ['https://server-pc:443', 'https://server-pc'],
    ['http://shop.example:80/api/v1?x=1#y', 'http://shop.example'],
    ['', ''],
    ['   ', ''],
    ['http://bad host//', 'http://bad host'],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeServerUrl(input)).toBe(expected);
  });
});

describe('errorMessage', () => {
  it.each<[string, unknown, string]>([
    ['no answer', new AxiosError('Network Error', 'ERR_NETWORK', undefined, {}), 'Cannot reach server - check your connection.'],
    ['422 with messages', httpError(422, { message: 'bad', errors: { a: ['m1', 'm2'], b: ['m3', 'm4'] } }), 'm1 m2 m3'],
    ['422 without messages but a message', httpError(422, { message: 'Check the form', errors: {} }), 'Check the form'],
    ['422 with nothing', httpError(422, {}, 'Unprocessable Content'), '422 Unprocessable Content'],
    ['403 without body', httpError(403, undefined, 'Forbidden'), 'You do not have permission for this action.'],
    ['403 with an empty message', httpError(403, { message: '' }), ''],
    ['403 with a message', httpError(403, { message: 'Not yours' }), 'Not yours'],
    ['500 with empty status text', httpError(500, {}, ''), '500 Error'],
    ['500 with html', httpError(500, '<html>', 'Internal Server Error'), '500 Internal Server Error'],
    ['404 with a message', httpError(404, { message: 'Item not found' }, 'Not Found'), 'Item not found'],
    ['file request failure', httpError(404, new Blob(['{"message":"x"}']), 'Not Found'), '404 Not Found'],
    ['a plain error', new Error('Storage full'), 'Storage full'],
    ['anything else', 'weird', 'Something went wrong'],
  ])('%s', (_name, error, expected) => {
    expect(errorMessage(error)).toBe(expected);
  });

  it('uses the given fallback for a failure that is no error object', () => {
    expect(errorMessage(null, 'Could not create the PDF')).toBe('Could not create the PDF');
  });

  it('reads validation errors and network failures', () => {
    expect(validationErrors(httpError(422, { errors: { 'items.0.quantity': ['Too many'] } }))).toEqual({
      'items.0.quantity': ['Too many'],
    });
    expect(validationErrors(httpError(400, { errors: { a: ['x'] } }))).toEqual({});
    expect(isNetworkError(new AxiosError('timeout', 'ECONNABORTED', undefined, {}))).toBe(true);
    expect(isNetworkError(httpError(500))).toBe(false);
    expect(isNetworkError(new Error('x'))).toBe(false);
  });
});

describe('apiClient', () => {
  it('sends the identity headers and reads storage afresh for every request', async () => {
    localStorage.setItem('qv.token', 't1');
    localStorage.setItem('qv.branch', '3');
    await apiClient.get('/auth/me');
    localStorage.setItem('qv.token', 't2');
    localStorage.removeItem('qv.branch');
    localStorage.setItem('qv.server', '192.168.1.10:786');
    await apiClient.get('/auth/me');

    const [first, second] = seen;
    expect(first.baseURL).toBe('/api/v1');
    expect(header(first, 'Authorization')).toBe('Bearer t1');
    expect(header(first, 'X-Branch-Id')).toBe('3');
    expect(header(first, 'X-QV-Client')).toBe('web');
    expect(header(first, 'X-QV-App-Version')).toBe('1.5.2');
    expect(header(first, 'X-QV-Device')).toMatch(/^web-[0-9a-f]{20}$/);
    expect(header(first, 'X-QV-Device-Name')).toBe(deviceName());
    expect(header(second, 'Authorization')).toBe('Bearer t2');
    expect(header(second, 'X-Branch-Id')).toBeUndefined();
    expect(second.baseURL).toBe('http://192.168.1.10:786/api/v1');
    expect(header(second, 'X-QV-Device')).toBe(header(first, 'X-QV-Device'));
  });

  it('keeps a 60 s time-out unless a call gives its own (0 = none)', async () => {
    await apiClient.get('/a');
    await apiClient.post('/b', {}, { timeout: 0 });
    await apiClient.post('/c', {}, { timeout: 300_000 });
    expect(seen.map((c) => c.timeout)).toEqual([60_000, 0, 300_000]);
  });

  it('writes array parameters as name[] and sends FormData as multipart', async () => {
    await apiClient.get('/items', { params: { ids: [1, 2], q: 'a b', none: null } });
    expect(decodeURIComponent(apiClient.getUri(seen[0]))).toBe('/api/v1/items?ids[]=1&ids[]=2&q=a+b');
    const form = new FormData();
    form.append('file', new Blob(['x']), 'a.csv');
    await apiClient.post('/imports', form);
    expect(seen[1].data).toBeInstanceOf(FormData);
    expect(String(header(seen[1], 'Content-Type') ?? '')).not.toContain('application/json');
  });

  it('runs the unauthorised handler once per failed request, never for the sign-in', async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    answer = { status: 401, data: { message: 'Unauthenticated.' } };
    await expect(apiClient.post('/auth/login', {})).rejects.toThrow();
    expect(handler).not.toHaveBeenCalled();
    await expect(apiClient.get('/auth/me')).rejects.toThrow();
    await expect(apiClient.get('/items')).rejects.toThrow();
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it('raises the unavailable event for SHOP_SERVER_REQUIRED', async () => {
    const events: unknown[] = [];
    const listener = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listener);
    answer = { status: 409, data: { message: 'Use the shop server', code: 'SHOP_SERVER_REQUIRED' } };
    await expect(apiClient.get('/sales')).rejects.toThrow();
    window.removeEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listener);
    expect(events).toEqual([{ message: 'Use the shop server', code: 'SHOP_SERVER_REQUIRED' }]);
  });

  it('strips the bearer token from the error before it reaches the caller', async () => {
    localStorage.setItem('qv.token', 'secret-token');
    answer = { status: 500, data: {} };
    const error = await apiClient.get('/x').catch((e: AxiosError) => e);
    expect(JSON.stringify((error as AxiosError).toJSON())).not.toContain('secret-token');
    expect(JSON.stringify((error as AxiosError).response?.config.headers)).not.toContain('secret-token');
    answer = 'no-answer';
    const offline = await apiClient.get('/x').catch((e: AxiosError) => e);
    expect(JSON.stringify((offline as AxiosError).toJSON())).not.toContain('secret-token');
    expect(errorMessage(offline)).toBe('Cannot reach server - check your connection.');
  });
});

describe('connection modes', () => {
  const use = (mode: ResolvedConnection) => setConnectionResolver(() => mode);

  it('cloud keeps the stored server; lan goes to the shop-network address', async () => {
    localStorage.setItem('qv.server', 'https://cloud.example');
    localStorage.setItem('qv.lan', '192.168.1.20:786');
    use('cloud');
    await apiClient.get('/a');
    use('lan');
    await apiClient.get('/a');
    expect(seen.map((c) => c.baseURL)).toEqual(['https://cloud.example/api/v1', 'http://192.168.1.20:786/api/v1']);
  });

  it('bridge hands the prepared request to the relay transport', async () => {
    const relay = vi.fn(async (config: InternalAxiosRequestConfig): Promise<AxiosResponse> => ({
      data: { data: 'relayed' }, status: 200, statusText: 'OK', headers: {}, config,
    }));
    setRelayAdapter(relay);
    use('bridge');
    const response = await apiClient.get('/a');
    expect(response.data).toEqual({ data: 'relayed' });
    expect(seen).toHaveLength(0);
    expect(header(relay.mock.calls[0][0], 'X-QV-Client')).toBe('web');
  });

  it('unavailable sends nothing, raises the event and fails with the made-up 503', async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    const events: unknown[] = [];
    const listener = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listener);
    use('unavailable');
    const error = (await apiClient.get('/a').catch((e: unknown) => e)) as AxiosError;
    window.removeEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listener);
    expect(seen).toHaveLength(0);
    expect(error.response?.status).toBe(503);
    expect(error.response?.statusText).toBe('Local Server Unavailable');
    expect(errorMessage(error)).toMatch(/^Local Server Unavailable - the shop server cannot be reached/);
    expect(events).toEqual([{ message: errorMessage(error), code: 'LOCAL_SERVER_UNAVAILABLE' }]);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('fetchBlob', () => {
  it.each([
    ["attachment; filename*=UTF-8''a%20b.pdf", 'a b.pdf'],
    ['attachment; filename="bill 12.pdf"; size=3', 'bill 12.pdf'],
    ['attachment; FILENAME=report.csv', 'report.csv'],
    ['attachment; filename="plain.pdf"; filename*=UTF-8\'\'%E2%82%B9.pdf', '₹.pdf'],
    ['inline', undefined],
    ['', undefined],
  ])('%j gives %j', (value, expected) => {
    expect(filenameFromDisposition(value)).toBe(expected);
  });

  it('asks for raw bytes, leaves out empty parameters and reads the file name', async () => {
    answer = { status: 200, data: new Blob(['%PDF']), headers: { 'content-disposition': "attachment; filename*=UTF-8''a%20b.pdf" } };
    const { blob, filename } = await fetchBlob('/sales/1/pdf', { kind: 'gst', copy: null });
    expect(filename).toBe('a b.pdf');
    expect(blob).toBeInstanceOf(Blob);
    expect(seen[0].responseType).toBe('blob');
    expect(seen[0].params).toEqual({ kind: 'gst' });
  });
});

describe('device identity', () => {
  it('makes one stable id per browser profile, prefixed by the platform', () => {
    const first = deviceId();
    expect(first).toMatch(/^web-[0-9a-f]{20}$/);
    expect(deviceId()).toBe(first);
    localStorage.clear();
    window.qvHost = {};
    expect(deviceId()).toMatch(/^desktop-[0-9a-f]{20}$/);
  });

  it('uses hex digits even where randomUUID is missing (plain http pages)', () => {
    vi.spyOn(crypto, 'randomUUID').mockImplementation(() => {
      throw new Error('not a secure context');
    });
    expect(deviceId()).toMatch(/^web-[0-9a-f]{20}$/);
  });

  it('takes the id and the name of a complete relay pairing', () => {
    localStorage.setItem('qv.device', 'web-aaaaaaaaaaaaaaaaaaaa');
    localStorage.setItem(
      'qv.bridge',
      JSON.stringify({ relay: 'https://relay', shop: 'S1', device_id: 'dev-9', key: 'k', name: 'Counter २ PC' }),
    );
    expect(deviceId()).toBe('dev-9');
    expect(deviceName()).toBe('Counter  PC');
    localStorage.setItem('qv.bridge', JSON.stringify({ shop: 'S1', device_id: 'dev-9' }));
    expect(deviceId()).toBe('web-aaaaaaaaaaaaaaaaaaaa');
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', {}, 'Desktop (Linux)'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', undefined, 'Browser (Windows)'],
    ['Mozilla/5.0 (Linux; Android 14)', undefined, 'Browser (Android)'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X)', undefined, 'Browser (Mac)'],
    ['curl/8', undefined, 'Browser (Device)'],
  ])('%s gives %s', (ua, host, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    if (host) window.qvHost = host;
    const name = deviceName();
    expect(name).toBe(expected);
    expect(name).toMatch(/^[\x20-\x7e]{0,100}$/);
  });

  it('cuts a pairing name to 100 printable characters', () => {
    localStorage.setItem(
      'qv.bridge',
      JSON.stringify({ relay: 'r', shop: 's', device_id: 'd', key: 'k', name: 'é' + 'x'.repeat(150) + '\n' }),
    );
    expect(deviceName()).toBe('x'.repeat(100));
  });

  it('strips key hints only inside the Android wrapper', () => {
    expect(stripShortcutHints('New (Ctrl+N / F3)')).toBe('New (Ctrl+N / F3)');
    window.qvAndroid = { isNativePlatform: () => true };
    expect(stripShortcutHints('New (Ctrl+N / F3)')).toBe('New');
    expect(stripShortcutHints('Save (F12) and (note)')).toBe('Save and (note)');
    expect(deviceId()).toMatch(/^android-/);
  });
});

describe('useIsMobile', () => {
  it('follows the 760 px media query live', () => {
    const listeners = new Set<() => void>();
    let matches = false;
    vi.stubGlobal('matchMedia', (query: string) => ({
      get matches() {
        return query === '(max-width: 760px)' && matches;
      },
      addEventListener: (_: string, fn: () => void) => listeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
    }));
    const { result, unmount } = renderHook(() => useIsMobile());
    expect(result.current).toBe(false);
    matches = true;
    act(() => listeners.forEach((fn) => fn()));
    expect(result.current).toBe(true);
    unmount();
    expect(listeners.size).toBe(0);
    vi.unstubAllGlobals();
  });
});
