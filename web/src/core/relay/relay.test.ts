// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bodyText, fakeRelay } from '../../../test/fake-relay';
import {
  apiClient,
  deviceId,
  deviceName,
  errorMessage,
  fetchBlob,
  LOCAL_SERVER_UNAVAILABLE_EVENT,
  setConnectionResolver,
  setRelayAdapter,
  setUnauthorizedHandler,
  validationErrors,
} from '../http';
import { onConnectionChange } from '../connection';
import { base64ToBytes, bytesToBase64, open, seal } from './codec';
import {
  ANSWER_MISMATCH_TEXT,
  applyPairing,
  bridgePairing,
  forgetPairing,
  parsePairingCode,
  relayAdapter,
  RELAY_UNREACHABLE_TEXT,
  SHOP_NO_ANSWER_TEXT,
} from '.';

const fixture = JSON.parse(
  readFileSync(path.resolve(__dirname, '../../../../fixtures/relay-crypto.json'), 'utf8'),
) as {
  key: string;
  request: { iv: string; plain: string; sealed: string };
  answer: { iv: string; plain: string; sealed: string };
};

// Sealing 200 kB and rendering nothing: still slow on a loaded machine.

const KEY = bytesToBase64(new Uint8Array(32).map((_, i) => i + 1))
  .replace(/\+/g, '-')
  .replace(/\//g, '_')
  .replace(/=+$/, '');

function base64url(text: string): string {
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

const PAIRING = { device_id: 'web-paired01', shop: 'demo', key: KEY, relay: 'https://relay.test', name: 'Counter phone', company: 'Demo Pharmacy' };

function storePairing(extra: Record<string, unknown> = {}) {
  localStorage.setItem('qv.bridge', JSON.stringify({ ...PAIRING, ...extra }));
}

beforeEach(() => {
  localStorage.clear();
  setConnectionResolver(() => 'bridge');
  setRelayAdapter(relayAdapter);
});

afterEach(() => {
  setConnectionResolver(null);
  setRelayAdapter(null);
  setUnauthorizedHandler(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the shared crypto fixture', () => {
  it.each(['request', 'answer'] as const)('%s: seals to the fixture and opens back', async (side) => {
    const { iv, plain, sealed } = fixture[side];
    expect(await seal(fixture.key, plain, base64ToBytes(iv))).toBe(sealed);
    expect(await open(fixture.key, sealed)).toBe(plain);
  });

  it.each([
    ['the IV', 0],
    ['the ciphertext', 40],
    ['the tag', -1],
  ])('a flipped byte in %s does not open', async (_part, at) => {
    const bytes = base64ToBytes(fixture.answer.sealed);
    const index = at < 0 ? bytes.length + at : at;
    bytes[index] ^= 0x01;
    await expect(open(fixture.key, bytesToBase64(bytes))).rejects.toThrow();
  });
});

describe('parsePairingCode', () => {
  const json = JSON.stringify({ device_id: 'd1', shop: 'demo', company: 'Demo Pharmacy' });
  const b64 = btoa(json);
  it.each([
    ['unpadded base64url', `QVPAIR:${base64url(json)}`, true],
    ['padded base64', `QVPAIR:${b64}`, true],
    ['surrounding blanks', `  QVPAIR:${base64url(json)}\n`, true],
    ['the bare JSON', json, true],
    ['a lower-case prefix', `qvpair:${base64url(json)}`, false],
    ['JSON without shop', JSON.stringify({ device_id: 'd1' }), false],
    ['an empty device id', JSON.stringify({ device_id: '', shop: 'x' }), false],
    ['not base64', 'QVPAIR:%%%', false],
    ['a JSON list', '[1,2]', false],
    ['plain words', 'hello', false],
  ])('%s', (_name, text, ok) => {
    const parsed = parsePairingCode(text);
    if (ok) expect(parsed).toMatchObject({ device_id: 'd1', shop: 'demo', company: 'Demo Pharmacy' });
    else expect(parsed).toBeNull();
  });

  it('reads \\u escapes of the ASCII JSON as the characters they stand for', () => {
    const ascii = '{"device_id":"d1","shop":"demo","company":"Sh\\u0101h Medicals"}';
    expect(parsePairingCode(`QVPAIR:${base64url(ascii)}`)?.company).toBe('Shāh Medicals');
  });
});

describe('applyPairing and forgetPairing', () => {
  it('a remote pairing is stored without trailing slashes and leaves qv.device alone', () => {
    localStorage.setItem('qv.device', 'web-own');
    localStorage.setItem('qv.conn.mode', 'cloud');
    const changes = vi.fn();
    const stop = onConnectionChange(changes);
    applyPairing({ ...PAIRING, relay: 'https://relay.test//', lan: ['http://192.168.1.10:786', 'http://other'] });
    stop();
    expect(JSON.parse(localStorage.getItem('qv.bridge')!)).toEqual({ ...PAIRING, relay: 'https://relay.test' });
    expect(localStorage.getItem('qv.device')).toBe('web-own');
    expect(localStorage.getItem('qv.lan')).toBe('http://192.168.1.10:786');
    expect(localStorage.getItem('qv.shop')).toBe('demo');
    expect(localStorage.getItem('qv.conn.mode')).toBeNull();
    expect(changes).toHaveBeenCalled();
    expect([deviceId(), deviceName()]).toEqual(['web-paired01', 'Counter phone']);

    forgetPairing();
    expect(bridgePairing()).toBeNull();
    expect(localStorage.getItem('qv.lan')).toBeNull();
    expect(localStorage.getItem('qv.shop')).toBe('demo');
    expect(deviceId()).toBe('web-own');
  });

  it('a shop-network pairing removes the relay pairing and keeps its id after forgetting', () => {
    storePairing();
    applyPairing({ device_id: 'web-lanonly', shop: 'demo' });
    expect(localStorage.getItem('qv.bridge')).toBeNull();
    expect(localStorage.getItem('qv.device')).toBe('web-lanonly');
    forgetPairing();
    expect(deviceId()).toBe('web-lanonly');
  });
});

describe('relayAdapter against a fake relay', () => {
  it('seals a POST: envelope members in order, path without /api/v1, headers and body as sent', async () => {
    storePairing();
    localStorage.setItem('qv.token', 'tok');
    localStorage.setItem('qv.server', 'https://cloud.example');
    const relay = fakeRelay({ key: KEY, shop: () => ({ status: 201, headers: { 'content-type': 'application/json' }, body: '{"data":{"id":5}}' }) });
    const answer = await apiClient.post('/customers', { name: 'Ravi' }, { params: { branch: 1 } });
    expect(answer.status).toBe(201);
    expect(answer.data).toEqual({ data: { id: 5 } });
    const [envelope] = relay.envelopes;
    expect(Object.keys(envelope)).toEqual(['ts', 'nonce', 'method', 'path', 'headers', 'body']);
    expect(envelope).toMatchObject({ method: 'POST', path: '/customers?branch=1' });
    expect(base64ToBytes(envelope.nonce)).toHaveLength(16);
    expect(Math.abs(envelope.ts - Date.now() / 1000)).toBeLessThan(5);
    expect(bodyText(envelope)).toBe('{"name":"Ravi"}');
    expect(envelope.headers).toMatchObject({
      Authorization: 'Bearer tok',
      'X-QV-Device': 'web-paired01',
      'X-QV-Device-Name': 'Counter phone',
      'X-QV-App-Version': '1.5.2',
    });
    expect(relay.calls[0]).toMatchObject({ url: 'https://relay.test/api/v1/bridge/send', method: 'POST', body: { shop: 'demo', device_id: 'web-paired01' } });
    expect(relay.calls).toHaveLength(1);
  });

  it('a GET keeps its query, has body null, and each request gets its own nonce and IV', async () => {
    storePairing();
    const relay = fakeRelay({ key: KEY });
    await apiClient.get('/items', { params: { q: 'para 500', page: 2 } });
    await apiClient.get('/items', { params: { q: 'para 500', page: 2 } });
    expect(relay.envelopes[0]).toMatchObject({ method: 'GET', path: '/items?q=para+500&page=2', body: null });
    expect(relay.envelopes[0].nonce).not.toBe(relay.envelopes[1].nonce);
    const sealed = relay.calls.map((c) => (c.body as { payload: string }).payload.slice(0, 16));
    expect(sealed[0]).not.toBe(sealed[1]);
  });

  it('sends FormData as multipart with its boundary, and a 200 kB body round-trips', async () => {
    storePairing();
    const big = 'x'.repeat(200_000) + 'é';
    const relay = fakeRelay({ key: KEY, shop: (e) => ({ status: 200, headers: { 'content-type': 'text/plain' }, body: bodyText(e) }) });
    const form = new FormData();
    form.append('kind', 'items');
    form.append('note', big);
    const answer = await apiClient.post('/imports', form);
    const type = relay.envelopes[0].headers['Content-Type'];
    expect(type).toMatch(/^multipart\/form-data; boundary=/);
    const boundary = type.split('boundary=')[1];
    expect(answer.data).toContain(`--${boundary}`);
    expect(answer.data).toContain('name="kind"');
    expect((answer.data as string).includes(big)).toBe(true);

    const echoed = await apiClient.post('/notes', big, { headers: { 'Content-Type': 'text/plain' } });
    expect(echoed.data).toBe(big);
  }, 30_000);

  it('polls until done, without a poll when done at send', async () => {
    storePairing();
    const relay = fakeRelay({ key: KEY, pendingPolls: 3 });
    await apiClient.get('/me');
    expect(relay.calls.map((c) => c.method)).toEqual(['POST', 'GET', 'GET', 'GET']);
    expect(relay.calls[1].url).toBe('https://relay.test/api/v1/bridge/result/1?shop=demo');
  });

  it('answers file requests as a blob of the inner content type', async () => {
    storePairing();
    fakeRelay({
      key: KEY,
      shop: () => ({ status: 200, headers: { 'Content-Type': 'application/pdf', 'Content-Disposition': 'attachment; filename="bill.pdf"' }, body: '%PDF-1.4' }),
    });
    const { blob, filename } = await fetchBlob('/sales/1/pdf');
    expect(filename).toBe('bill.pdf');
    expect(blob.type).toBe('application/pdf');
    expect(await blob.text()).toBe('%PDF-1.4');
  });

  it('gives up after 90,000 ms of "not done"', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    storePairing();
    fakeRelay({ key: KEY, pendingPolls: Infinity, onPoll: () => vi.advanceTimersByTime(20_000) });
    const events: unknown[] = [];
    const listen = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listen);
    const failure = await apiClient.get('/me').catch((e: unknown) => e);
    window.removeEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listen);
    expect(errorMessage(failure)).toBe(SHOP_NO_ANSWER_TEXT);
    expect(events).toEqual([{ message: SHOP_NO_ANSWER_TEXT, code: 'LOCAL_SERVER_UNAVAILABLE' }]);
  });

  it.each([
    ['a network failure of the send', 'send', 'network-error', RELAY_UNREACHABLE_TEXT, 'LOCAL_SERVER_UNAVAILABLE', 503],
    ['a network failure of a poll', 'poll', 'network-error', RELAY_UNREACHABLE_TEXT, 'LOCAL_SERVER_UNAVAILABLE', 503],
    ['an unknown shop', 'send', { status: 404, body: { message: 'Unknown shop.', code: 'BRIDGE_UNKNOWN_SHOP' } }, 'Unknown shop.', 'BRIDGE_UNKNOWN_SHOP', 503],
    ['the relay timing out', 'poll', { status: 504, body: { message: 'Shop timed out.', code: 'LOCAL_SERVER_TIMEOUT' } }, 'Shop timed out.', 'LOCAL_SERVER_TIMEOUT', 503],
    ['a done answer without payload', 'poll', { status: 200, body: { data: { id: '1', done: true, payload: '' } } }, SHOP_NO_ANSWER_TEXT, 'LOCAL_SERVER_UNAVAILABLE', 503],
  ] as const)('%s fails as unavailable', async (_name, kind, reply, message, code, status) => {
    storePairing();
    fakeRelay({ key: KEY, pendingPolls: 1, override: (k) => (k === kind ? reply : undefined) });
    const events: unknown[] = [];
    const listen = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listen);
    const failure = (await apiClient.get('/me').catch((e: unknown) => e)) as { response?: { status: number; data: unknown } };
    window.removeEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listen);
    expect(failure.response?.status).toBe(status);
    expect(failure.response?.data).toEqual({ message, code });
    expect(events).toEqual([{ message, code }]);
  });

  it('a refusal with status 401 raises the event and ends the session once', async () => {
    storePairing();
    const unauthorised = vi.fn();
    setUnauthorizedHandler(unauthorised);
    fakeRelay({ key: KEY, payload: () => ({ ok: false, status: 401, message: 'Session ended.', code: 'UNAUTHENTICATED' }) });
    const events: unknown[] = [];
    const listen = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listen);
    const failure = (await apiClient.get('/me').catch((e: unknown) => e)) as { message: string; response?: { status: number; statusText: string } };
    window.removeEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, listen);
    expect(unauthorised).toHaveBeenCalledTimes(1);
    expect(events).toEqual([{ message: 'Session ended.', code: 'UNAUTHENTICATED' }]);
    expect(failure.response).toMatchObject({ status: 401, statusText: 'Bridge' });
    expect(failure.message).toBe('Session ended.');
  });

  it('a refusal without status is a 403 with the shop server\'s text', async () => {
    storePairing();
    fakeRelay({ key: KEY, payload: () => ({ ok: false, message: 'This device is not allowed.', code: 'DEVICE_NOT_ALLOWED' }) });
    const failure = await apiClient.get('/me').catch((e: unknown) => e);
    expect(errorMessage(failure)).toBe('This device is not allowed.');
    expect((failure as { response: { status: number } }).response.status).toBe(403);
  });

  it.each([
    ['an inner 422 reaches validationErrors unchanged', 422, { message: 'Invalid.', errors: { name: ['Name is required.'] } }, 'Name is required.'],
    ['an inner 500', 500, '', 'Request failed with status code 500'],
    ['an inner 404', 404, '', 'Request failed with status code 404'],
  ])('%s', async (_name, status, body, text) => {
    storePairing();
    fakeRelay({ key: KEY, shop: () => ({ status, headers: { 'content-type': 'application/json' }, body: typeof body === 'string' ? body : JSON.stringify(body) }) });
    const failure = (await apiClient.post('/customers', {}).catch((e: unknown) => e)) as Error & { response: { status: number } };
    expect(failure.response.status).toBe(status);
    if (status === 422) {
      expect(validationErrors(failure)).toEqual({ name: ['Name is required.'] });
      expect(errorMessage(failure)).toBe(text);
    } else {
      expect(failure.message).toBe(text);
      expect(errorMessage(failure)).toBe(`${status} ${status}`);
    }
  });

  it.each([
    ['another request\'s nonce fails', 'AAAAAAAAAAAAAAAAAAAAAA==', false],
    ['an answer without nonce is accepted', null, true],
  ])('%s', async (_name, nonce, ok) => {
    storePairing();
    fakeRelay({ key: KEY, shop: () => ({ status: 200, headers: { 'content-type': 'application/json' }, body: '{"data":1}', nonce }) });
    const outcome = await apiClient.get('/me').then(
      (r) => r.data,
      (e: unknown) => e,
    );
    if (ok) expect(outcome).toEqual({ data: 1 });
    else {
      expect(errorMessage(outcome)).toBe(ANSWER_MISMATCH_TEXT);
      expect((outcome as { response: { status: number; data: { code: string } } }).response).toMatchObject({ status: 400, data: { code: 'BRIDGE_CRYPTO' } });
    }
  });

  it('fails before any relay call without a complete pairing, or without Web Crypto', async () => {
    const relay = fakeRelay({ key: KEY });
    await expect(apiClient.get('/me')).rejects.toMatchObject({ response: { status: 503, data: { message: 'This device is not paired with a shop server.' } } });
    storePairing();
    vi.stubGlobal('crypto', { getRandomValues: (a: Uint8Array) => a });
    const failure = await apiClient.get('/me').catch((e: unknown) => e);
    expect(errorMessage(failure)).toBe('Secure remote connection needs the Quillmere app (secure context).');
    expect((failure as { response: { status: number; data: { code: string } } }).response).toMatchObject({ status: 400, data: { code: 'BRIDGE_CRYPTO' } });
    expect(relay.calls).toHaveLength(0);
  });

  it('an answer sealed with another key fails the request with the cryptography\'s error', async () => {
    storePairing();
    const other = bytesToBase64(new Uint8Array(32).fill(7));
    fakeRelay({ key: KEY, answerKey: other });
    const failure = await apiClient.get('/me').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as { response?: unknown }).response).toBeUndefined();
  });
});

