// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { deviceLabel } from './device-label';
import { recoveryCodesText } from './recovery-codes-text';
import { answerChallenge, NOT_A_SERVER_SHORT_TEXT, NOT_A_SERVER_TEXT, SERVER_FIRST_TEXT, signIn } from './sign-in';

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.qvHost;
});

describe('signIn', () => {
  it('inside the desktop host, fails before any request when no server is typed or stored', async () => {
    window.qvHost = {};
    const server = fakeServer();
    await expect(signIn('asha', 'pw', '')).rejects.toThrow(SERVER_FIRST_TEXT);
    await expect(signIn('asha', 'pw')).rejects.toThrow(SERVER_FIRST_TEXT);
    expect(server.calls).toHaveLength(0);
  });

  it('in an ordinary browser, a blank server signs in against the page itself', async () => {
    localStorage.setItem('qv.server', 'http://old:786');
    const server = fakeServer({ 'POST /auth/login': { data: { ...sessionBody(), token: 't' } } });
    const reply = await signIn('asha', 'pw', '  ');
    expect(localStorage.getItem('qv.server')).toBeNull();
    expect(server.calls[0].baseURL).toBe('/api/v1');
    expect(reply).toMatchObject({ token: 't', session: { user: { name: 'Asha Rao' } } });
  });

  it('stores the typed server normalised, and names it when it cannot be reached', async () => {
    window.qvHost = {};
    const server = fakeServer({ 'POST /auth/login': 'no-answer' });
    await expect(signIn('asha', 'pw', '192.168.1.10:786')).rejects.toThrow(
      'Cannot reach the server http://192.168.1.10:786. Check that it is on and on the same network - ' +
        'the shop PC\'s address may have changed (use "Find LAN server").',
    );
    expect(localStorage.getItem('qv.server')).toBe('http://192.168.1.10:786');
    expect(server.calls[0].baseURL).toBe('http://192.168.1.10:786/api/v1');
  });

  it('sends the identifier, the company only when given, and the user agent as device name', async () => {
    const server = fakeServer({ 'POST /auth/login': { data: { two_factor: true, challenge_token: 'ch' } } });
    expect(await signIn('98450 12345', 'pw', undefined, 'demo')).toEqual({ two_factor: true, challenge_token: 'ch' });
    await signIn('asha', 'pw');
    expect(server.calls[0].body).toEqual({
      email: '98450 12345',
      password: 'pw',
      company: 'demo',
      device_name: navigator.userAgent.slice(0, 90),
    });
    expect(server.calls[1].body).not.toHaveProperty('company');
  });

  it('refuses an answer that is not a JSON object, and passes other failures unchanged', async () => {
    const html = '<!doctype html><title>Router</title>';
    fakeServer({
      'POST /auth/login': { data: html },
      'POST /auth/2fa/challenge': { data: html },
    });
    await expect(signIn('asha', 'pw', '')).rejects.toThrow(NOT_A_SERVER_TEXT);
    await expect(answerChallenge('ch', { code: '123456' })).rejects.toThrow(NOT_A_SERVER_SHORT_TEXT);

    fakeServer({ 'POST /auth/login': { status: 422, data: { errors: { email: ['Bad credentials.'] } } } });
    await expect(signIn('asha', 'pw', '')).rejects.toMatchObject({ response: { status: 422 } });
  });
});

describe('deviceLabel', () => {
  const odd = 'SomeKiosk/3.2 (embedded; build 5501) RenderCore/7.1 ExtraLongSegment/1234567890abcdef';
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0', 'Edge on Windows'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36', 'Chrome on Android'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 Version/17.1 Safari/605.1.15', 'Safari on macOS'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Version/17.0 Mobile/15E148 Safari/604.1', 'Safari on iOS'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0', 'Firefox on Linux'],
    ['okhttp/4.12.0', 'Mobile app'],
    ['Something Windows-ish', 'Windows'],
    [odd, odd.slice(0, 60)],
    ['', 'Unknown device'],
  ])('%s', (ua, expected) => {
    expect(deviceLabel(ua)).toBe(expected);
  });

  it('gives the fallback for no user agent', () => {
    expect(deviceLabel(null, 'This device')).toBe('This device');
  });
});

describe('recoveryCodesText', () => {
  it('writes the sheet line by line with padded numbers and a final empty line', () => {
    const when = new Date(2026, 11, 17, 9, 5);
    const codes = Array.from({ length: 10 }, (_, i) => `code-${i + 1}`);
    const lines = recoveryCodesText(codes, 'asha@example.com', when).split('\n');
    expect(lines.slice(0, 7)).toEqual([
      'Quillmere - two-factor recovery codes',
      'Account: asha@example.com',
      `Generated: ${when.toLocaleString()}`,
      '',
      'Each code can be used once to sign in if you lose your phone. Keep them somewhere safe.',
      '',
      ' 1. code-1',
    ]);
    expect(lines[14]).toBe(' 9. code-9');
    expect(lines[15]).toBe('10. code-10');
    expect(lines[16]).toBe('');
    expect(lines).toHaveLength(17);
  });
});
