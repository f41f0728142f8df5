// @vitest-environment jsdom
// Sign-in on a device that reaches its shop without a saved server address.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { clearConnectionCache, installConnection } from '../connection';
import { setConnectionResolver, setRelayAdapter } from '../http';
import { SERVER_FIRST_TEXT, signIn } from './sign-in';

beforeEach(() => {
  localStorage.clear();
  clearConnectionCache();
  window.qvHost = {};
  installConnection();
  // The shop-network ping answers; the relay reports the shop online.
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) =>
      url.includes('/bridge/status') ? new Response('{"data":{"online":true}}') : new Response('{}', { status: 200 }),
    ),
  );
});

afterEach(() => {
  delete window.qvHost;
  setConnectionResolver(null);
  setRelayAdapter(null);
  vi.unstubAllGlobals();
});

describe('signIn inside the desktop host without a saved server', () => {
  it.each([
    ['mode cloud', { 'qv.conn.mode': 'cloud' }, false],
    ['auto with nothing stored', {}, false],
    ['auto with a shop-network address', { 'qv.lan': '192.168.1.10:786' }, true],
    ['mode lan', { 'qv.conn.mode': 'lan', 'qv.lan': '192.168.1.10:786' }, true],
  ])('%s', async (_name, stored, goesAhead) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const server = fakeServer({ 'POST /auth/login': { data: { ...sessionBody(), token: 't' } } });
    const outcome = signIn('asha', 'pw', '');
    if (goesAhead) {
      await expect(outcome).resolves.toMatchObject({ token: 't' });
      expect(server.calls[0].baseURL).toBe('http://192.168.1.10:786/api/v1');
    } else {
      await expect(outcome).rejects.toThrow(SERVER_FIRST_TEXT);
      expect(server.calls).toHaveLength(0);
    }
  });

  it('a paired phone signs in through the relay without any server address', async () => {
    localStorage.setItem('qv.bridge', JSON.stringify({ relay: 'https://relay.test', shop: 'demo', device_id: 'd', key: 'k' }));
    const relayed = vi.fn(async () => ({ data: { ...sessionBody(), token: 'r' }, status: 200, statusText: '200', headers: {}, config: {} }));
    setRelayAdapter(relayed as never);
    await expect(signIn('asha', 'pw', '')).resolves.toMatchObject({ token: 'r' });
    expect(relayed).toHaveBeenCalledTimes(1);
  });

  it('"Cannot reach the server" names the shop-network address the request went to', async () => {
    localStorage.setItem('qv.server', 'https://cloud.example');
    localStorage.setItem('qv.conn.mode', 'lan');
    localStorage.setItem('qv.lan', '192.168.1.10:786');
    fakeServer({ 'POST /auth/login': 'no-answer' });
    await expect(signIn('asha', 'pw')).rejects.toThrow(/^Cannot reach the server http:\/\/192\.168\.1\.10:786\. /);
  });
});
