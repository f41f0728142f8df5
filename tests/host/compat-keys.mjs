// A key a browser tab cannot take, in the real host window: with the Mrgerp layout, Ctrl+W
// in a record form saves the record and the window stays open.
// Runs under xvfb-run and dbus-run-session (compat-keys.sh).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { HostRun, evaluate, title, waitFor } from './driver.mjs';

const hostBinary = process.argv[2];
const devserverBinary = process.argv[3];
const run = new HostRun('compat-keys', { deadlineMs: 240_000 });
const { tmp, env: baseEnv } = run;
for (const name of Object.keys(baseEnv)) if (name.startsWith('QV_DEVSERVER_')) delete baseEnv[name];
const x = (...args) => run.x(...args);
const long = { tries: 720, every: 250 };
const password = `keys-${randomBytes(9).toString('hex')}`;

async function startDevserver() {
  const proc = run.track(
    spawn(devserverBinary, ['--port', '0', '--data', path.join(tmp, 'shop'), '--seed', 'demo'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...baseEnv, QV_DEVSERVER_ADMIN_PASSWORD: password },
    }),
  );
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const url = await waitFor('the development Shop Server', () => {
    assert.equal(proc.exitCode, null, `the development Shop Server ended: ${out}`);
    return out.match(/listening on (http:\/\/[^\s]+)/)?.[1]?.replace(/\/$/, '');
  }, long);
  return url;
}

async function call(url, method, route, token, body) {
  const r = await fetch(`${url}/api/v1${route}`, {
    method,
    headers: { Accept: 'application/json', 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: r.status, body: await r.json().catch(() => null) };
}

async function main() {
  await run.startWindowManager();
  const server = await startDevserver();
  const login = await call(server, 'POST', '/auth/login', null, { email: 'admin@example.com', password });
  assert.equal(login.status, 200, JSON.stringify(login.body));
  const token = login.body.token;
  assert.equal((await call(server, 'POST', '/compatibility/experience', token, { choice: 'marg', coverage: 'full' })).status, 200);

  const host = await run.startHost(hostBinary, { waits: long });
  const page = host.page;
  const win = await waitFor('the window', () => x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0], long);
  await evaluate(page, `(localStorage.setItem('qv.server', ${JSON.stringify(server)}), localStorage.setItem('qv.token', ${JSON.stringify(token)}), true)`);
  // The reload is asked for on its own: on a busy machine it can come before the inspector has
  // read the evaluation's answer, which is then lost with the page; the menu bar below tells
  // whether the reload happened.
  await page.evaluate(`(setTimeout(() => location.reload(), 50), true)`).catch(() => {});
  await waitFor('the Mrgerp menu bar', async () => (await page.evaluate(`!!document.querySelector('[role="menubar"][aria-label="Menu bar"]')`)).value, long);
  run.ok('signed in with the Mrgerp menu bar');

  // The category master's form, opened as the menus open a screen.
  const opened = await evaluate(page, `(() => {
    const start = document.querySelector('.workspace');
    const fiberKey = start && Object.keys(start).find((k) => k.startsWith('__reactFiber$'));
    for (let f = fiberKey ? start[fiberKey] : null; f; f = f.return) {
      const v = f.memoizedProps?.value;
      if (v && typeof v.open === 'function' && typeof v.canOpen === 'function' && v.modules) { v.open('categories', { mode: 'new' }); return true; }
    }
    return false;
  })()`);
  assert.equal(opened, true, 'the workspace opens a screen');
  const name = `Keys ${process.pid}`;
  await waitFor('the form', async () => (await page.evaluate(`(() => {
    const dialog = document.querySelector('[role="dialog"]');
    const input = dialog && [...dialog.querySelectorAll('label')].find((l) => /^Name/.test(l.textContent))?.control;
    if (!input) return false;
    input.focus();
    return document.activeElement === input;
  })()`)).value, long);
  await run.activate(win);
  x('xdotool', 'type', '--delay', '20', name);
  await waitFor('the typed name', async () => (await page.evaluate(`document.activeElement?.value`)).value === name, long);
  x('xdotool', 'key', 'ctrl+w');
  await waitFor('the saved category', async () => {
    const r = await call(server, 'GET', `/categories?search=${encodeURIComponent(name)}`, token);
    return r.body?.data?.some((c) => c.name === name);
  }, long);
  run.ok('Ctrl+W saved the record form');
  await waitFor('the form to close', async () => !(await page.evaluate(`!!document.querySelector('[role="dialog"]')`)).value, long);
  assert.equal(host.ended, null, 'the host still runs');
  assert.ok(x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`), 'the window stays open');
  run.ok('the window stays open');
}

run.run(main);
