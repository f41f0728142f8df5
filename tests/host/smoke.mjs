// Drives the real host window: started three times with fresh XDG folders shared
// between the starts, checked through WebKit's remote inspector, xdotool and xprop.
// Runs under xvfb-run and dbus-run-session (see smoke.sh).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { HostRun, evaluate, origin, sleep, title, waitFor } from './driver.mjs';
import { bound } from '../bounds.mjs';
import { startPrivateCupsd } from '../printing/private_cupsd.mjs';

const hostBinary = process.argv[2];
const devserverBinary = process.argv[3] || '';
const foreignAddr = process.env.QV_SMOKE_FOREIGN_ADDR || '';
const lanAddr = process.env.QV_SMOKE_LAN_ADDR || '';

const run = new HostRun('smoke', { deadlineMs: 240_000 });
const { tmp, env: baseEnv } = run;
const x = (...args) => run.x(...args);
const ok = (what) => run.ok(what);

// A stand-in Shop Server that records what reaches it and answers CORS like the real one.
async function standIn(address, port = 0) {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push({ method: req.method, url: req.url, origin: req.headers.origin, client: req.headers['x-qv-client'] });
    const cors = {
      'Access-Control-Allow-Origin': req.headers.origin || '*',
      'Access-Control-Allow-Headers': 'content-type, x-qv-client',
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    };
    if (req.method === 'OPTIONS') { res.writeHead(204, cors); res.end(); return; }
    res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ app: 'quillmere', name: 'stand-in', version: '0', server_id: address }));
  });
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, address, resolve); });
  return { seen, base: `http://${address}:${server.address().port}`, close: () => server.close() };
}

const startHost = () => run.startHost(hostBinary);

async function exitedWith(host, what) {
  const end = await Promise.race([host.exited, sleep(bound(30_000)).then(() => ({ code: 'still running' }))]);
  assert.equal(end.code, 0, `${what}: exit ${end.code} ${end.signal || ''}\n${host.stderr()}`);
  assert.doesNotMatch(host.stderr(), /error while running|Failed to setup|unable to create thread|failed during/);
}

// The page does not wait for app_exit's answer, and neither does the test: the process
// may end before the inspector's reply is sent.
function fireAppExit(page) {
  page.evaluate(`(setTimeout(() => qvHost.invoke('app_exit'), 100), true)`).catch(() => {}).finally(() => page.close());
}

// The development Shop Server on 127.0.0.1:7860 with a known id, as if installed here.
async function startDevserver(id) {
  const data = path.join(tmp, 'devserver-data');
  const web = path.join(tmp, 'devserver-web');
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(web, { recursive: true });
  fs.writeFileSync(path.join(web, 'index.html'), '<!doctype html><title>Quillmere</title>');
  const proc = spawn(devserverBinary, ['--port', '7860', '--data', data, '--web-root', web, '--server-id', id],
    { stdio: ['ignore', 'pipe', 'pipe'], env: baseEnv });
  run.track(proc);
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  await waitFor('the development Shop Server', () => {
    assert.equal(proc.exitCode, null, `the development Shop Server ended: ${out}`);
    return /listening on http:\/\/127\.0\.0\.1:7860\//.test(out);
  });
  return proc;
}

let cups = null;
async function main() {
  cups = await startPrivateCupsd({ queues: ['Receipt', 'Label'], defaultQueue: 'Receipt' });  // null = skipped, reason logged
  if (cups) Object.assign(baseEnv, cups.env);
  delete baseEnv.LPDEST;
  delete baseEnv.PRINTER;
  await run.startWindowManager();

  const loop2 = await standIn('127.0.0.2');
  const foreign = foreignAddr ? await standIn(foreignAddr) : null;
  const token = `smoke-${process.pid}-${Date.now()}`;
  // Shop Servers on the private LAN: one answering on 786, one on 8080 only.
  const lanServers = lanAddr ? [await standIn('198.51.100.20', 786), await standIn('198.51.100.21', 8080)] : [];
  const devserverId = `smoke-shop-${process.pid}`;
  const devserver = foreignAddr && devserverBinary ? await startDevserver(devserverId) : null;

  // ---- First start: window, commands, page rules, close protocol ----
  const run1 = await startHost();
  const page = run1.page;
  const win = await waitFor('the window', () => x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0]);
  assert.equal(x('xdotool', 'getwindowname', win), title);
  await waitFor('maximized', () => /MAXIMIZED_VERT.*MAXIMIZED_HORZ|MAXIMIZED_HORZ.*MAXIMIZED_VERT/.test(x('xprop', '-id', win, '_NET_WM_STATE')));
  ok('one maximized window with the exact title');

  await run.activate(win);
  x('xdotool', 'key', 'ctrl+alt+u');
  await waitFor('restored to 1366x800', async () => {
    const [w, h] = await evaluate(page, '[innerWidth, innerHeight]');
    return w === 1366 && h === 800;
  });
  assert.match(x('xprop', '-id', win, 'WM_NORMAL_HINTS'), /minimum size: 1024 by 640/);
  x('xdotool', 'windowsize', win, '600', '400');
  await sleep(500);
  const [w, h] = await evaluate(page, '[innerWidth, innerHeight]');
  assert.ok(w >= 1024 && h >= 640, `window below its minimum: ${w}x${h}`);
  ok(`restore gives 1366x800 and the window stays at least 1024x640 (${w}x${h})`);

  assert.deepEqual(await evaluate(page, `(async () => [await qvHost.core.invoke('toggle_fullscreen'),
    await qvHost.invoke('toggle_fullscreen')])()`), [true, false]);
  ok('toggle_fullscreen twice answers true, then false');

  assert.equal(await evaluate(page, `qvHost.invoke('foo', {}).then(() => 'resolved', (e) => typeof e + ':' + e)`),
    'string:Command foo not allowed by ACL');
  assert.equal(await evaluate(page, `qvHostLink.invoke('print_tcp', {}).then(() => 'resolved', (e) => e)`),
    'invalid args `host` for command `print_tcp`: command print_tcp missing required key host');
  ok('refusals and argument errors reach the page as plain texts');

  // Raw message texts, posted as the bridge posts them; a refusal is an answer.
  const post = (text) => evaluate(page, `window.webkit.messageHandlers.qvHost.postMessage(${text})
    .then((v) => 'answered: ' + v, (e) => 'refused: ' + e.message)`);
  const nestedPorts = (depth) => `'{"cmd":"lan_discover","args":{"ports":[' + '['.repeat(${depth - 3})
    + ']'.repeat(${depth - 3}) + ']}}'`;
  assert.equal(await post(nestedPorts(100_000)), 'refused: invalid message from the page');
  assert.equal(await post(nestedPorts(65)), 'refused: invalid message from the page');
  assert.equal(await post(nestedPorts(64)),
    'refused: invalid args `ports` for command `lan_discover`: invalid type: sequence, expected u16');
  assert.equal(run1.ended, null, `the host ended: ${JSON.stringify(run1.ended)}`);
  assert.equal(await evaluate(page, `qvHost.invoke('lan_discover', { ports: 'x' }).then(() => 'resolved', (e) => e)`),
    'invalid args `ports` for command `lan_discover`: invalid type: string "x", expected a sequence');
  ok('messages nested deeper than 64 levels are refused; the host keeps answering');

  assert.deepEqual(await evaluate(page, `Promise.all([qvHost.invoke('app_exit\\u0000'), qvHost.invoke('foo\\n\\u001b')]
    .map((p) => p.then(() => 'resolved', (e) => e)))`),
    ['Command app_exit\\u0000 not allowed by ACL', 'Command foo\\n\\u001b not allowed by ACL']);
  assert.equal(run1.ended, null, 'a name with a NUL ended the host');
  ok('control characters in a refused name are shown escaped');

  // Every request of our origin is answered; paths GLib cannot parse get the page.
  const served = await evaluate(page, `(async () => {
    const get = (p) => fetch('${origin}' + p).then(async (r) => [r.status, r.headers.get('content-type'), await r.text()],
      (e) => [String(e)]);
    const [status, type, html] = await get('/');
    return [[status, type], ...(await Promise.all(['/%zz', '/%00', '/a%2', '/assets/%zz.js', '/x?q=%zz'].map(get)))
      .map(([s, t, text]) => [s, t, text === html])];
  })()`);
  assert.deepEqual(served, [[200, 'text/html'], ...Array(5).fill([200, 'text/html', true])]);
  ok('asset paths with bad %-escapes or NUL are answered with the page');

  // Printing from the page: network printers over TCP, installed queues through CUPS.
  const inv = (n, a) => evaluate(page, `qvHost.invoke('${n}', ${JSON.stringify(a)}).then((v) => JSON.stringify(v), (e) => 'error: ' + e)`);
  const escpos = Buffer.from([0x1b, 0x40, 0x48, 0x69, 0x0a, 0x00, 0xff, 0x1d, 0x56, 0x00]);
  const got = [];
  const sinkServer = net.createServer((sock) => { const parts = []; sock.on('data', (d) => parts.push(d)); sock.on('end', () => got.push(Buffer.concat(parts))); });
  let sinkPort = 0;
  for (let p = 9100; p <= 9199 && !sinkPort; p++) {
    sinkPort = await new Promise((r) => { sinkServer.once('error', () => r(0)); sinkServer.listen(p, '127.0.0.1', () => r(p)); });
  }
  if (sinkPort) {
    assert.equal(await inv('print_tcp', { host: '127.0.0.1', port: sinkPort, data: escpos.toString('base64') }), 'null');
    await waitFor('the printer sink', () => got.length === 1);
    assert.deepEqual(got[0], escpos);
    ok('print_tcp delivers the bytes to a network printer');
  } else {
    console.log('# skipped print_tcp delivery: no free port in 9100-9199');
  }
  sinkServer.close();
  assert.equal(await inv('print_tcp', { host: '127.0.0.1', port: 80, data: 'YQ==' }),
    'error: port 80 not allowed - network printers use RAW port 9100 (9100\u20139199)');
  if (cups) {
    assert.deepEqual(JSON.parse(await inv('list_printers', {})), [{ name: 'Label', is_default: false }, { name: 'Receipt', is_default: true }]);
    assert.equal(await inv('print_raw', { printer: 'Receipt', data: escpos.toString('base64') }), 'null');
    assert.deepEqual((await cups.documents('Receipt', 1))[0], escpos);
    ok('list_printers and print_raw through the installed queues');
  }
  // Self-update is off in builds without a release endpoint.
  assert.equal(await inv('app_update_check', {}), 'null');
  ok('app_update_check answers null without a release endpoint');

  assert.deepEqual(await evaluate(page, `(async () => {
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt', 'decrypt']);
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode('qv'));
    const opened = new TextDecoder().decode(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, sealed));
    return [isSecureContext, opened, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(crypto.randomUUID())];
  })()`), [true, 'qv', true]);
  ok('(a) secure context, AES-GCM from crypto.subtle, randomUUID');

  for (const server of [loop2, foreign].filter(Boolean)) {
    const answer = await evaluate(page, `fetch('${server.base}/api/v1/lan/ping', { method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-QV-Client': 'desktop' }, body: '{}' }).then((r) => r.json())`);
    assert.equal(answer.app, 'quillmere');
    const preflight = server.seen.find((r) => r.method === 'OPTIONS');
    const post = server.seen.find((r) => r.method === 'POST');
    assert.ok(preflight && post, `${server.base} saw ${JSON.stringify(server.seen)}`);
    assert.equal(preflight.origin, origin);
    assert.equal(post.origin, origin);
    assert.equal(post.client, 'desktop');
    ok(`(b) preflighted fetch to ${server.base} with Origin ${origin}`);
  }
  if (!foreign) console.log('# skip (b) non-loopback stand-in: no network namespace');

  if (lanAddr) {
    const found = JSON.parse(await inv('lan_discover', { ports: [786, 8080] }));
    assert.ok(Array.isArray(found), `lan_discover answered ${JSON.stringify(found)}`);
    for (const server of found) assert.deepEqual(Object.keys(server), ['url', 'name', 'version', 'server_id']);
    found.sort((a, b) => a.url.localeCompare(b.url));
    assert.deepEqual(found, [
      { url: 'http://198.51.100.20:786', name: 'stand-in', version: '0', server_id: '198.51.100.20' },
      { url: 'http://198.51.100.21:8080', name: 'stand-in', version: '0', server_id: '198.51.100.21' },
    ]);
    assert.deepEqual(lanServers.map((s) => s.seen.map((r) => `${r.method} ${r.url}`)),
      [['GET /api/v1/lan/ping'], ['GET /api/v1/lan/ping']]);
    ok(`lan_discover finds each stand-in on the private LAN of ${lanAddr} once`);
  } else {
    console.log('# skip lan_discover: no private LAN in a network namespace');
  }
  if (devserver) {
    const status = JSON.parse(await inv('local_server_ping', { expected: devserverId }));
    assert.deepEqual(Object.keys(status), ['status', 'url', 'server_id', 'version', 'message']);
    assert.deepEqual([status.status, status.url, status.server_id, status.message],
      ['running', 'http://127.0.0.1:7860', devserverId, 'Shop Server is running.']);
    ok('local_server_ping finds the development Shop Server on 127.0.0.1:7860 by its id');
  } else {
    console.log('# skip local_server_ping: no network namespace or no development Shop Server');
  }

  const before = loop2.seen.length;
  assert.equal(await evaluate(page, `new Promise((resolve) => {
    window.__inlineRan = false;
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.head.appendChild(s);
    setTimeout(() => resolve(window.__inlineRan), 300);
  })`), false);
  assert.equal(await evaluate(page, `new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = '${loop2.base}/evil.js';
    s.onload = () => resolve('loaded');
    s.onerror = () => resolve('blocked');
    document.head.appendChild(s);
  })`), 'blocked');
  ok('inline and foreign-src scripts do not run');

  await evaluate(page, `new Promise((resolve) => {
    const f = document.createElement('iframe');
    f.src = '${loop2.base}/frame';
    document.body.appendChild(f);
    setTimeout(() => resolve(true), 1000);
  })`);
  await evaluate(page, `(location.href = '${loop2.base}/nav', true)`);
  await sleep(1500);
  assert.equal(await evaluate(page, 'location.origin'), origin);
  assert.deepEqual(loop2.seen.slice(before), [], 'requests reached the stand-in');
  ok('an iframe and a navigation to the stand-in are blocked; nothing reaches it');

  await evaluate(page, `(window.__closes = [], qvHost.event.listen('qv-close-requested', (e) => window.__closes.push(e.payload)).then((f) => typeof f))`);
  await run.activate(win);
  x('xdotool', 'key', 'alt+F4');
  await waitFor('the close event', async () => (await evaluate(page, 'window.__closes.length')) === 1);
  await sleep(300);
  assert.deepEqual(await evaluate(page, 'window.__closes'), [null]);
  assert.equal(run1.proc.exitCode, null, 'the window closed on the first request');
  assert.ok(x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`));
  ok('the first Alt+F4 asks the page once with null; the window stays');

  await run.activate(win);
  x('xdotool', 'key', 'alt+F4');
  page.close();
  await exitedWith(run1, 'second Alt+F4');
  ok('a second Alt+F4 within 30 s ends the process with 0 and no host text');

  // ---- Second start: storage written just before app_exit ----
  const run2 = await startHost();
  assert.equal(await evaluate(run2.page, `(async () => {
    localStorage.setItem('qv.smoke', '${token}');
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('qv-smoke', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction('kv', 'readwrite');
        tx.objectStore('kv').put('${token}', 'k');
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    });
    return true;
  })()`), true);
  fireAppExit(run2.page);
  await exitedWith(run2, 'app_exit');
  ok('app_exit from the page ends the process with 0');

  // ---- Third start: storage read back; a development server changes nothing ----
  let dev = null;
  try { dev = await standIn('127.0.0.1', 5173); } catch { console.log('# skip the 5173 check: port taken'); }
  const run3 = await startHost();
  assert.deepEqual(await evaluate(run3.page, `(async () => [localStorage.getItem('qv.smoke'),
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('qv-smoke', 1);
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const get = open.result.transaction('kv').objectStore('kv').get('k');
        get.onsuccess = () => { open.result.close(); resolve(get.result); };
        get.onerror = () => reject(get.error);
      };
    })])()`), [token, token]);
  ok('(c) localStorage and IndexedDB survive app_exit and a restart');
  assert.equal(await evaluate(run3.page, 'location.origin'), origin);
  if (dev) {
    assert.deepEqual(dev.seen, []);
    ok('a listener on 127.0.0.1:5173 changes nothing in a release build');
  }
  fireAppExit(run3.page);
  await exitedWith(run3, 'app_exit after restart');

  for (const s of [loop2, foreign, dev, ...lanServers].filter(Boolean)) s.close();
  if (devserver) devserver.kill('SIGTERM');
}

run.run(main, { last: async () => { if (cups) await cups.stop(); } });
