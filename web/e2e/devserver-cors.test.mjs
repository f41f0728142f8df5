// A page from another origin calls the devserver: a listed --cors-origin signs in and
// reads a refusal's status and body; an unlisted origin can do neither.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { demoLogins, launchBrowser, startDevserver, withLimit } from './support.mjs';

/** A loopback page server of our own: one empty page at /. */
async function pageServer() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>other origin</title><p>test page</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

let listed;
let unlisted;
let devserver;
let browser;

before(async () => {
  listed = await pageServer();
  unlisted = await pageServer();
  devserver = await startDevserver(['--cors-origin', listed.origin]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devserver?.stop();
  await listed?.close();
  await unlisted?.close();
});

/** In the page: sign in as the cashier, then ask for a list the cashier may not read. */
async function tryFrom(origin) {
  const page = await browser.context.newPage();
  await page.goto(origin + '/');
  const result = await page.evaluate(
    async ({ api, email, password }) => {
      const out = {};
      try {
        const login = await fetch(api + '/auth/login', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-QV-Client': 'web' },
          body: JSON.stringify({ email, password, device_name: 'e2e' }),
        });
        out.loginStatus = login.status;
        out.token = (await login.json()).token;
      } catch (e) {
        out.loginError = String(e);
      }
      try {
        const refused = await fetch(api + '/suppliers?page=1', {
          headers: { Authorization: 'Bearer ' + (out.token ?? 'none'), 'X-Branch-Id': '1' },
        });
        out.refusedStatus = refused.status;
        out.refusedBody = await refused.json();
      } catch (e) {
        out.refusedError = String(e);
      }
      return out;
    },
    { api: devserver.url + '/api/v1', email: demoLogins.cashier, password: devserver.password },
  );
  await page.close();
  return result;
}

test('a listed origin signs in and reads the status and body of a 403', withLimit(), async () => {
  const r = await tryFrom(listed.origin);
  assert.equal(r.loginStatus, 200, JSON.stringify(r));
  assert.equal(typeof r.token, 'string');
  assert.equal(r.refusedStatus, 403);
  assert.equal(r.refusedBody.message, 'You do not have permission for this action.');
});

test('an unlisted origin can neither sign in nor read a refusal', withLimit(), async () => {
  const r = await tryFrom(unlisted.origin);
  assert.ok(r.loginError, JSON.stringify(r));
  assert.equal(r.loginStatus, undefined);
  assert.ok(r.refusedError, JSON.stringify(r));
  assert.equal(r.refusedStatus, undefined);
});
