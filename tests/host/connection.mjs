// The sign-in page's connection paths in the real host window, driven through WebKit's
// remote inspector: "Find LAN server" on a silent network and then with a Shop Server on
// 198.51.100.20:786, and a device paired with a shop that signs in through the relay.
// Runs under xvfb-run and dbus-run-session, in the network namespace of connection.sh.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bound } from '../bounds.mjs';
import { Inspector, waitFor } from './inspector.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const hostBinary = process.argv[2];
const devserverBinary = process.argv[3] || '';
const lanAddr = process.env.QV_CONN_LAN_ADDR || '';
const origin = 'quillmere://app';
const NO_SERVER_TEXT = 'No server found on this network (ports 786, 80, 8080, 8000).';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-conn-'));
const runtimeDir = path.join(tmp, 'run');
fs.mkdirSync(runtimeDir, { mode: 0o700 });
const baseEnv = {
  ...process.env,
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CACHE_HOME: path.join(tmp, 'cache'),
  XDG_CONFIG_HOME: path.join(tmp, 'config'),
  XDG_RUNTIME_DIR: runtimeDir,
  HOME: tmp,
  NO_AT_BRIDGE: '1',
};
// Nothing of the machine's own set-up may steer the development servers.
for (const name of Object.keys(baseEnv)) if (name.startsWith('QV_DEVSERVER_')) delete baseEnv[name];

const children = new Set();
const hostGroups = new Set();
const servers = new Set();
const cleanup = () => {
  for (const s of servers) { try { s.close(); } catch { /* closed */ } }
  for (const c of children) { try { c.kill('SIGKILL'); } catch { /* gone */ } }
  // The web view's helper processes share the host's process group.
  for (const pid of hostGroups) { try { process.kill(-pid, 'SIGKILL'); } catch { /* gone */ } }
  try {
    fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.log(`# could not remove ${tmp}: ${e.message}`);
  }
};
// The whole run is bounded: a hang fails instead of holding the test command.
const deadline = setTimeout(() => { console.error('connection test: out of time'); cleanup(); process.exit(1); }, bound(270_000));

const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', env: baseEnv }).trim();
let passed = 0;
function ok(what) { passed++; console.log(`ok ${passed} - ${what}`); }
// Generous waits for a loaded machine: conditions are polled, never timed.
const long = { tries: 720, every: 250 };

async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A Shop Server as the network sees it: the identification at /api/v1/lan/ping, answered
// and closed; anything else is 404. `identity` null answers as some other program.
async function lanServer(address, port, identity) {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    res.setHeader('Connection', 'close');
    if (req.method === 'GET' && req.url === '/api/v1/lan/ping') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(identity ? { app: 'quillmere', ...identity } : { app: 'printer-admin', name: 'Not ours' }));
      return;
    }
    res.writeHead(404, { 'Content-Type': 'application/json' });
    res.end('{"message":"Not found."}');
  });
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, address, resolve); });
  servers.add(server);
  return { seen, close: () => { servers.delete(server); server.close(); } };
}

// A development Shop Server on 127.0.0.1 (a free port) with its own data folder.
async function startDevserver(role, args, env) {
  const data = path.join(tmp, `${role}-data`);
  const web = path.join(tmp, `${role}-web`);
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(web, { recursive: true });
  fs.writeFileSync(path.join(web, 'index.html'), '<!doctype html><title>Quillmere</title>');
  const proc = spawn(devserverBinary, ['--port', '0', '--data', data, '--web-root', web, ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...baseEnv, ...env } });
  children.add(proc);
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const started = await waitFor(`the ${role} server`, () => {
    if (proc.exitCode !== null) return { ended: proc.exitCode };
    const m = /listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(out);
    return m && { url: m[1] };
  }, long);
  assert.ok(started.url, `the ${role} server ended with ${started.ended}: ${out}`);
  return { proc, url: started.url };
}

async function api(base, method, route, { token, body } = {}) {
  const res = await fetch(`${base}/api/v1${route}`, {
    method,
    headers: {
      Accept: 'application/json',
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed = null;
  try { parsed = text ? JSON.parse(text) : null; } catch { parsed = text; }
  return { status: res.status, body: parsed };
}

async function startHost() {
  const port = await freePort();
  const proc = spawn(hostBinary, [], {
    env: { ...baseEnv, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  children.add(proc);
  hostGroups.add(proc.pid);
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  proc.on('exit', () => children.delete(proc));
  const page = await Inspector.connect(port, `${origin}/`);
  await waitFor('the page to load', async () => (await page.evaluate('document.readyState')).value === 'complete', long);
  return { proc, page, stderr: () => stderr };
}

const evaluate = async (page, expr) => {
  const r = await page.evaluate(expr);
  if ('thrown' in r) throw new Error(`page threw: ${JSON.stringify(r.thrown)} for ${expr}`);
  return r.value;
};

// Installed in the page: finds controls the way a person names them and types into
// React's controlled inputs as a paste would.
function pageHelpers() {
  const text = (el) => (el.textContent || '').replace(/\s+/g, ' ').trim();
  const shown = (el) => el.getClientRects().length > 0;
  const scope = (root) => (root ? document.querySelector(root) : document);
  window.__qvt = {
    text: (selector) => [...document.querySelectorAll(selector)].filter(shown).map(text),
    button(label, root) {
      const s = scope(root);
      return s && [...s.querySelectorAll('button')].find((b) => shown(b) && (text(b) === label || b.getAttribute('aria-label') === label));
    },
    click(label, root) {
      const b = window.__qvt.button(label, root);
      if (!b) throw new Error(`no button "${label}"`);
      if (b.disabled) throw new Error(`button "${label}" is disabled`);
      b.click();
      return true;
    },
    field(label) {
      const field = [...document.querySelectorAll('label.field')]
        .find((l) => shown(l) && text(l.querySelector('.field-label') || l).startsWith(label));
      return field ? field.querySelector('input, textarea') : null;
    },
    fill(input, value) {
      if (!input) throw new Error('no such input');
      const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    },
    fillField(label, value) { return window.__qvt.fill(window.__qvt.field(label), value); },
  };
  return true;
}

async function main() {
  const openbox = spawn('openbox', ['--config-file', path.join(here, 'openbox-rc.xml')], { stdio: 'ignore', env: baseEnv });
  children.add(openbox);
  await waitFor('the window manager', () => x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'));

  const run = await startHost();
  const page = run.page;
  const q = (expr) => evaluate(page, expr);
  await q(`(${pageHelpers.toString()})()`);
  await waitFor('the sign-in page', () => q(`!!__qvt.button('Login')`), long);
  assert.deepEqual(await q('[location.origin, isSecureContext, typeof crypto.subtle]'), [origin, true, 'object']);
  ok('the sign-in page shows in the host window, a secure context with Web Crypto');

  // ---- Find LAN server ----
  if (lanAddr) {
    const findButton = () => q(`(__qvt.button('Find LAN server') || __qvt.button('Searching the network…'))?.textContent.trim()`);
    assert.equal(await findButton(), 'Find LAN server', 'the search button sits under Server URL');
    const search = async () => {
      await q(`__qvt.click('Find LAN server')`);
      // The button reads "Searching the network…" while the host scans, then returns.
      await waitFor('the search to end', async () => (await findButton()) === 'Find LAN server'
        && (await q(`__qvt.text('.lan-find .muted, .lan-find-list button, .lan-find-error').length`)) > 0, long);
    };

    await search();
    assert.deepEqual(await q(`__qvt.text('.lan-find .muted, .lan-find-list button, .lan-find-error')`), [NO_SERVER_TEXT]);
    ok(`with nobody answering on ${lanAddr}/24 the page says "${NO_SERVER_TEXT}"`);

    const shop = await lanServer('198.51.100.20', 786, { name: 'Main counter server', version: '1.5.2', server_id: 'lan-shop-20' });
    const other = await lanServer('198.51.100.21', 80, null);
    await search();
    const listed = await q(`__qvt.text('.lan-find .muted, .lan-find-list button, .lan-find-error')`);
    assert.deepEqual(listed, ['Main counter server - http://198.51.100.20:786 (v1.5.2)']);
    assert.deepEqual(shop.seen, ['GET /api/v1/lan/ping']);
    assert.deepEqual(other.seen, ['GET /api/v1/lan/ping']);
    ok('"Find LAN server" lists the Shop Server on 198.51.100.20:786 with its version, and no other program');

    await q(`__qvt.fillField('Server URL', '')`);
    await q(`__qvt.click(${JSON.stringify(listed[0])})`);
    await waitFor('the Server URL field', async () => (await q(`__qvt.field('Server URL').value`)) === 'http://198.51.100.20:786');
    ok('a click on the listed server fills Server URL');
    shop.close();
    other.close();
    // The relayed sign-in below does not go to a saved server.
    await q(`__qvt.fillField('Server URL', '')`);
  } else {
    console.log('# skip "Find LAN server": no private LAN in a network namespace');
  }

  // ---- A paired device signs in through the relay ----
  if (!devserverBinary) {
    console.log('# skip the relayed sign-in: no development Shop Server');
    return;
  }
  const relayToken = randomBytes(24).toString('hex');
  const password = `conn-${randomBytes(12).toString('hex')}`;
  // Tokens and passwords go through the environment, out of the process list.
  const relay = await startDevserver('relay', ['--relay'], { QV_DEVSERVER_RELAY_SHOPS: `demo=${relayToken}` });
  const shop = await startDevserver('shop', ['--seed', 'demo', '--relay-url', relay.url, '--relay-public-url', relay.url],
    { QV_DEVSERVER_RELAY_TOKEN: relayToken, QV_DEVSERVER_ADMIN_PASSWORD: password });
  await waitFor('the shop channel at the relay',
    async () => (await api(relay.url, 'GET', '/bridge/status?shop=demo')).body?.data?.online === true, long);

  const signIn = await api(shop.url, 'POST', '/auth/login', { body: { email: 'admin@example.com', password } });
  assert.equal(signIn.status, 200, `admin sign-in on the shop server: ${signIn.status}`);
  const paired = await api(shop.url, 'POST', '/devices/pair', {
    token: signIn.body.token,
    body: { name: 'Counter desktop', user_id: null, remote_allowed: true, lan_urls: [] },
  });
  // The answer holds the device key: report only its status and shape.
  assert.ok(paired.status === 200 || paired.status === 201, `pairing answered ${paired.status}`);
  assert.equal(paired.body?.data?.remote, true, 'the pairing allows remote access');
  const pairingText = paired.body.data.pairing_text;
  assert.ok(typeof pairingText === 'string' && pairingText.startsWith('QVPAIR:'), 'a pairing text');

  await q(`__qvt.click('Connection')`);
  await waitFor('the connection dialog', () => q(`!!document.querySelector('[role=dialog] input[placeholder="QVPAIR:…"]')`));
  await q(`__qvt.fill(document.querySelector('[role=dialog] input[placeholder="QVPAIR:…"]'), ${JSON.stringify(pairingText)})`);
  await q(`__qvt.click('Pair', '[role=dialog]')`);
  const message = await waitFor('the pairing message',
    async () => (await q(`__qvt.text('[role=dialog] .alert')`)).join(' | '), long);
  assert.equal(message, 'Paired with Demo Pharmacy - remote access ready.');
  await q(`__qvt.click('Close (Esc)', '[role=dialog]')`);
  await waitFor('the dialog to close', async () => !(await q(`!!document.querySelector('[role=dialog]')`)));
  assert.equal(await q(`__qvt.field('Company Code').value`), 'demo');
  ok('the pairing text pasted in the connection dialog pairs with remote access; the company code is filled');

  await q(`__qvt.fillField('Phone / Email', 'admin@example.com')`);
  await q(`__qvt.fillField('Password', ${JSON.stringify(password)})`);
  await q(`__qvt.click('Login')`);
  const signedIn = await waitFor('the shell after sign-in', async () => {
    if (await q(`!!__qvt.button('User menu')`)) return { shell: true };
    const failed = await q(`__qvt.text('.login-card .alert-error')`);
    return failed.length > 0 && { failed };
  }, long);
  assert.deepEqual(signedIn, { shell: true }, 'the relayed sign-in failed');
  await waitFor('the connection chip', async () => (await q(`__qvt.text('[title="Server connection"]')`)).includes('Remote shop server'), long);
  const requests = await q(`performance.getEntriesByType('resource').map((e) => e.name)`);
  assert.ok(requests.some((u) => u.startsWith(`${relay.url}/api/v1/bridge/send`)), 'no request went through the relay');
  assert.deepEqual(requests.filter((u) => u.startsWith(shop.url)), [], 'the page reached the shop server directly');
  ok('the paired window signs in through the relay: the shell shows "Remote shop server" and the shop server is never asked directly');
}

main().then(() => {
  clearTimeout(deadline);
  console.log(`connection: ${passed} checks passed`);
  cleanup();
  process.exit(0);
}, (e) => {
  console.error(`not ok - ${e.stack || e}`);
  clearTimeout(deadline);
  cleanup();
  process.exit(1);
});
