// The shop network: the page comes from one devserver (A) and talks only to the shop server
// named in qv.lan (B). With B off the page is blocked and asks nothing of A; with B back,
// Retry reloads and the page works.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { bound, demoLogins, devserverBinary, fillSignIn, launchBrowser, startDevserver, webRoot, withLimit } from './support.mjs';

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** A devserver on a fixed port and data folder, so that it can be stopped and started again. */
function startAt({ port, dataDir, password, args = [] }) {
  const child = spawn(
    devserverBinary,
    ['--port', String(port), '--data', dataDir, '--web-root', webRoot, '--seed', 'demo', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QV_DEVSERVER_ADMIN_PASSWORD: password } },
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('devserver did not start: ' + stderr));
    }, bound(60_000));
    child.stdout.on('data', (d) => {
      out += d;
      if (/listening on http/.test(out)) {
        clearTimeout(timer);
        resolve({
          url: `http://127.0.0.1:${port}`,
          async stop() {
            if (child.exitCode !== null) return;
            const exited = new Promise((r) => child.once('exit', r));
            child.kill('SIGTERM');
            await exited;
          },
        });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devserver exited with ${code}: ${stderr}`));
    });
  });
}

const env = {};

before(async () => {
  env.a = await startDevserver();
  env.bPort = await freePort();
  env.bData = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-lan-b-'));
  env.bPassword = 'e2e-' + randomBytes(12).toString('hex');
  env.bArgs = ['--cors-origin', env.a.url];
  env.b = await startAt({ port: env.bPort, dataDir: env.bData, password: env.bPassword, args: env.bArgs });
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  await env.b?.stop();
  await env.a?.stop();
  if (env.bData) rmSync(env.bData, { recursive: true, force: true });
});

test('with qv.lan set, requests reach the shop server only; off, the page is blocked; back, Retry reloads', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  const apiTo = { a: [], b: [] };
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith(`${env.a.url}/api/`)) apiTo.a.push(url);
    if (url.startsWith(`${env.b.url}/api/`)) apiTo.b.push(url);
  });

  // The address as a user types it: without a scheme.
  await page.addInitScript((lan) => localStorage.setItem('qv.lan', lan), env.b.url.replace('http://', ''));
  await page.goto(env.a.url + '/');
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  await fillSignIn(page, demoLogins.admin, env.bPassword);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  await page.getByTitle('Server connection').filter({ hasText: 'Local server' }).first().waitFor();
  assert.ok(apiTo.b.some((url) => url.includes('/api/v1/lan/ping')));
  assert.ok(apiTo.b.some((url) => url.includes('/api/v1/auth/login')));
  assert.deepEqual(apiTo.a, []);

  await env.b.stop();
  await page.reload();
  const overlay = page.getByRole('alertdialog', { name: 'Local Server Unavailable' });
  await overlay.waitFor();
  await overlay
    .getByText('Nothing can be saved or opened until the shop server answers again. Your data stays on the shop server - nothing is taken from the cloud instead.')
    .waitFor();
  await overlay.getByRole('button', { name: /Switch to shop Wi-Fi/ }).waitFor();
  assert.deepEqual(apiTo.a, []);

  // Still down: Retry keeps the overlay.
  await overlay.getByRole('button', { name: 'Retry' }).click();
  await overlay.getByRole('button', { name: 'Retry' }).waitFor();
  assert.equal(await overlay.count(), 1);

  env.b = await startAt({ port: env.bPort, dataDir: env.bData, password: env.bPassword, args: env.bArgs });
  const reloaded = page.waitForEvent('load');
  await overlay.getByRole('button', { name: 'Retry' }).click();
  await reloaded;
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  assert.equal(await page.getByRole('alertdialog', { name: 'Local Server Unavailable' }).count(), 0);
  assert.deepEqual(apiTo.a, []);
  await page.close();
});
