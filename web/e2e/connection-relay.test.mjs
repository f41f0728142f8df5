// A phone outside the shop: the relay (R) and the shop server (S) run as two devserver
// processes; the page comes from a third origin with no API at all. After pairing, every
// request of the page is sealed and carried by R; S is never asked directly.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { api, apiSignIn, bound, buildHarness, demoLogins, fillSignIn, launchBrowser, startDevserver, webRoot, withLimit } from './support.mjs';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

/** Serves the page at / and the test harness at /harness/ from one origin (shared storage). */
async function startPageHost(harnessRoot) {
  const server = createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    const [root, rest] = pathname.startsWith('/harness/') ? [harnessRoot, pathname.slice('/harness'.length)] : [webRoot, pathname];
    const file = path.resolve(root, '.' + (rest === '/' ? '/index.html' : rest));
    if (!file.startsWith(root + path.sep)) return res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'application/json' }).end('{"message":"Not found."}');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://localhost:${server.address().port}`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function waitFor(check, what, limitMs = bound(60_000)) {
  const started = Date.now();
  for (;;) {
    if (await check()) return;
    if (Date.now() - started > limitMs) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

const env = {};
const TOKEN = 'shop-token-' + randomBytes(16).toString('hex');

before(async () => {
  env.harnessRoot = await buildHarness();
  env.host = await startPageHost(env.harnessRoot);
  env.relay = await startDevserver(['--relay', '--relay-shop', `demo=${TOKEN}`, '--cors-origin', env.host.origin]);
  env.shop = await startDevserver(['--relay-url', env.relay.url, '--relay-token', TOKEN, '--relay-public-url', env.relay.url]);
  await waitFor(async () => (await api(env.relay.url, 'GET', '/bridge/status?shop=demo')).body?.data?.online === true, 'the shop channel');
  const admin = await apiSignIn(env.shop.url, demoLogins.admin, env.shop.password);
  const paired = await api(env.shop.url, 'POST', '/devices/pair', {
    token: admin,
    body: { name: 'Counter phone', user_id: null, remote_allowed: true, lan_urls: [] },
  });
  // The answer holds the device key: report only its status.
  assert.ok(paired.status === 200 || paired.status === 201, `pairing answered ${paired.status}`);
  env.admin = admin;
  env.pairing = paired.body.data.pairing_text;
  assert.ok(paired.body.data.remote);
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  await env.shop?.stop();
  await env.relay?.stop();
  await env.host?.stop();
});

test('pair by pasting the text, sign in, read customers and a sale PDF, all through the relay', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  const seen = { shop: [], relay: [] };
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith(env.shop.url)) seen.shop.push(url);
    if (url.startsWith(env.relay.url)) seen.relay.push(url);
  });

  await page.goto(env.host.origin + '/');
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Connection', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Server connection' });
  await dialog.getByPlaceholder('QVPAIR:…').fill(env.pairing);
  await dialog.getByRole('button', { name: 'Pair', exact: true }).click();
  await dialog.getByText('Paired with Demo Pharmacy - remote access ready.').waitFor();
  await dialog.getByText('Shop code: demo').waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  const company = page.getByLabel(/^Company Code/);
  assert.equal(await company.inputValue(), 'demo');
  assert.equal(await company.getAttribute('required'), '');
  await company.fill('');
  await fillSignIn(page, demoLogins.admin, env.shop.password);
  await page.getByText('Shop code is compulsory for the secure remote connection.').waitFor();
  await company.fill('demo');
  await fillSignIn(page, demoLogins.admin, env.shop.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  await page.getByTitle('Server connection').filter({ hasText: 'Remote shop server' }).first().waitFor();
  assert.ok(seen.relay.some((url) => url.includes('/api/v1/bridge/send')));
  assert.deepEqual(seen.shop, []);

  // The same origin's harness shares the pairing and the token: data and a file, relayed.
  const harness = await env.browser.context.newPage();
  harness.on('request', (request) => {
    if (request.url().startsWith(env.shop.url)) seen.shop.push(request.url());
  });
  await harness.goto(env.host.origin + '/harness/');
  await harness.waitForFunction(() => window.harness?.ready);
  const read = await harness.evaluate(async () => {
    const { http, connection } = window.harness;
    connection.installConnection();
    const customers = (await http.apiClient.get('/customers', { params: { per_page: 5 } })).data;
    const sales = (await http.apiClient.get('/sales', { params: { per_page: 1 } })).data;
    const { blob } = await http.fetchBlob(`/sales/${sales.data[0].id}/pdf`);
    return { customers: customers.data.length, head: await blob.slice(0, 5).text(), type: blob.type };
  });
  assert.ok(read.customers > 0);
  assert.equal(read.head, '%PDF-');
  assert.match(read.type, /pdf/);
  assert.deepEqual(seen.shop, []);
  await harness.close();
  await page.close();
});

test('a relay that swaps sealed answers makes the second request fail with the mismatch text', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  let kept = null;
  await page.route(`${env.relay.url}/api/v1/bridge/**`, async (route) => {
    const response = await route.fetch();
    const body = await response.json().catch(() => null);
    const job = body?.data;
    if (job?.done && typeof job.payload === 'string') {
      if (kept === null) kept = job.payload;
      else job.payload = kept;
    }
    await route.fulfill({ response, json: body });
  });
  await page.goto(env.host.origin + '/harness/');
  await page.waitForFunction(() => window.harness?.ready);
  const outcome = await page.evaluate(async () => {
    const { http, connection } = window.harness;
    connection.installConnection();
    const first = await http.apiClient.get('/customers').then(
      () => 'ok',
      (e) => http.errorMessage(e),
    );
    const second = await http.apiClient.get('/auth/me').then(
      () => 'ok',
      (e) => http.errorMessage(e),
    );
    return { first, second };
  });
  assert.deepEqual(outcome, { first: 'ok', second: "The shop server's answer does not match the request." });
  // A handler still carrying a request of the page would fail once the page is gone, and its
  // error would land on whichever test runs then.
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await page.close();
});

test('a revoked device gets an error toast and no overlay', withLimit(), async () => {
  const devices = await api(env.shop.url, 'GET', '/devices?search=Counter%20phone', { token: env.admin });
  const device = devices.body.data.find((d) => d.name === 'Counter phone');
  const revoked = await api(env.shop.url, 'PUT', `/devices/${device.id}`, { token: env.admin, body: { is_active: false } });
  assert.equal(revoked.status, 200, JSON.stringify(revoked.body));

  const page = await env.browser.context.newPage();
  await page.goto(env.host.origin + '/harness/');
  await page.waitForFunction(() => window.harness?.ready);
  await page.evaluate(() => {
    const { React, http, connection, connectionUi, kit } = window.harness;
    connection.installConnection();
    // A screen's usual handling of a failed request: its text in an error toast.
    function Loader() {
      const toast = kit.useToast();
      const load = () => http.apiClient.get('/customers').catch((e) => toast.error(http.errorMessage(e)));
      return React.createElement('button', { type: 'button', onClick: load }, 'Load customers');
    }
    window.harness.mount(
      React.createElement(React.Fragment, null, React.createElement(connectionUi.LocalServerGate), React.createElement(Loader)),
    );
  });
  await page.getByRole('button', { name: 'Load customers' }).click();
  const toast = page.locator('.toast-error').first();
  await toast.waitFor();
  // The shop server's own refusal text, not a connection failure.
  assert.match(await toast.textContent(), /not allowed/i);
  assert.equal(await page.getByRole('alertdialog').count(), 0);
  await page.close();
});

test('with the shop server stopped the chip reads "Server unavailable"', withLimit(), async () => {
  await env.shop.stop();
  await waitFor(async () => (await api(env.relay.url, 'GET', '/bridge/status?shop=demo')).body?.data?.online === false, 'the relay to see the shop go');
  const page = await env.browser.context.newPage();
  // Signed out, so that the sign-in page (with its chip) shows.
  await page.goto(env.host.origin + '/harness/');
  await page.evaluate(() => localStorage.removeItem('qv.token'));
  await page.goto(env.host.origin + '/');
  await page.getByTitle('Server connection').filter({ hasText: 'Server unavailable' }).first().waitFor();
  await page.getByRole('alertdialog', { name: 'Local Server Unavailable' }).waitFor();
  await page.close();
});
