// Shared helpers of the browser paths: a devserver of their own on a free port with a
// fresh data folder, and Debian's Chromium driven headless by playwright-core.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');

export const devserverBinary =
  process.env.QV_DEVSERVER ?? path.join(repoRoot, 'build/devserver/quillmere-devserver');

/** The built page the devserver serves; QV_WEB_ROOT lets a developer point at another build. */
export const webRoot = process.env.QV_WEB_ROOT ?? path.join(repoRoot, 'dist-web');

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** The demo shop's sign-in names (see docs/devserver.md); all share the password of the run. */
export const demoLogins = {
  admin: 'admin@example.com',
  cashier: 'cashier@example.com',
  storeKeeper: 'store@example.com',
};

/**
 * Starts a devserver with the demo pharmacy seeded under a random password; resolves
 * once it prints its address, with {url, dataDir, child, password, stop}. Extra flags
 * are appended; `startTimeoutMs` gives a large seed (benchmarks) longer to start.
 */
export async function startDevserver(extraArgs = [], { startTimeoutMs = 15000 } = {}) {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-data-'));
  const password = 'e2e-' + randomBytes(12).toString('hex');
  const child = spawn(
    devserverBinary,
    ['--port', '0', '--data', dataDir, '--web-root', webRoot, '--seed', 'demo', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QV_DEVSERVER_ADMIN_PASSWORD: password } },
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('devserver did not start: ' + stderr)), startTimeoutMs);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/[^\s]+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1].replace(/\/$/, ''));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devserver exited with ${code}: ${stderr}`));
    });
  });
  return {
    url,
    dataDir,
    child,
    password,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Launches headless Chromium with a new empty profile. */
export async function launchBrowser() {
  const userDataDir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Builds the test-only harness page (e2e/harness) into a temporary folder with Vite.
 * Never part of dist-web.
 */
export async function buildHarness() {
  const { build } = await import('vite');
  const { default: react } = await import('@vitejs/plugin-react');
  const outDir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-harness-'));
  await build({
    root: path.join(here, 'harness'),
    base: './',
    configFile: false,
    logLevel: 'error',
    plugins: [react()],
    build: { outDir, emptyOutDir: true, sourcemap: false },
  });
  return outDir;
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

/**
 * Builds the harness page and serves it on 127.0.0.1 (a free port), to be opened as
 * http://localhost:<port>: a second loopback origin besides the devserver's 127.0.0.1, so
 * that the page's requests to the devserver are cross-origin. Pass `origin` to the
 * devserver as --cors-origin.
 */
export async function startHarness() {
  const { createServer } = await import('node:http');
  const { readFile } = await import('node:fs/promises');
  const root = await buildHarness();
  const server = createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    const file = path.resolve(root, '.' + (pathname === '/' ? '/index.html' : pathname));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://localhost:${server.address().port}`;
  return {
    origin,
    /** The page's address, telling it the devserver to use. */
    pageUrl: (devserverUrl) => `${origin}/?server=${encodeURIComponent(devserverUrl)}`,
    async stop() {
      await new Promise((resolve) => server.close(resolve));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// ---- Sign-in helpers ----

/** The RFC 6238 code (SHA-1, 6 digits, 30 s) of a base32 key at a time step. */
export async function totpAt(base32Key, step) {
  const { createHmac } = await import('node:crypto');
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const ch of base32Key.replace(/[\s=]/g, '').toUpperCase()) bits += alphabet.indexOf(ch).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(step));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1] & 15;
  const value = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return String(value).padStart(6, '0');
}

/** The current TOTP time step. */
export const totpStep = () => Math.floor(Date.now() / 30_000);

/** A JSON request to the devserver's API: {status, body}. */
export async function api(serverUrl, method, path, { token, body } = {}) {
  const response = await fetch(`${serverUrl}/api/v1${path}`, {
    method,
    headers: {
      Accept: 'application/json',
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = text;
  }
  return { status: response.status, body: parsed };
}

/** Signs in through the API; the bearer token. */
export async function apiSignIn(serverUrl, email, password) {
  const { status, body } = await api(serverUrl, 'POST', '/auth/login', { body: { email, password } });
  if (status !== 200 || !body?.token) throw new Error(`sign-in of ${email} failed: ${status} ${JSON.stringify(body)}`);
  return body.token;
}

/**
 * Turns two-step sign-in on for a user through the API; answers {secret, recoveryCodes,
 * lastStep} (lastStep: the time step already used, which the server refuses again).
 */
export async function enableTwoStep(serverUrl, token) {
  const setup = await api(serverUrl, 'POST', '/auth/2fa/setup', { token });
  if (setup.status !== 200) throw new Error(`2fa setup failed: ${JSON.stringify(setup.body)}`);
  const secret = setup.body.data.secret;
  const step = totpStep();
  const confirm = await api(serverUrl, 'POST', '/auth/2fa/confirm', { token, body: { code: await totpAt(secret, step) } });
  if (confirm.status !== 200) throw new Error(`2fa confirm failed: ${JSON.stringify(confirm.body)}`);
  return { secret, recoveryCodes: confirm.body.data.recovery_codes, lastStep: step };
}

/** Fills the sign-in form of the page and presses "Login". */
export async function fillSignIn(page, identifier, password) {
  await page.getByLabel(/^Phone \/ Email/).fill(identifier);
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole('button', { name: 'Login' }).click();
}

/**
 * Registers before/after hooks of a test file that start its own devserver and browser;
 * answers an object that holds {server, browser} once they run. `setUp(env)` runs after both.
 */
export async function useDevserverAndBrowser(setUp) {
  const { before, after } = await import('node:test');
  const env = {};
  before(async () => {
    env.server = await startDevserver();
    env.browser = await launchBrowser();
    await setUp?.(env);
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
  });
  return env;
}

/**
 * A stand-in network receipt printer on the first free loopback port from `firstPort` (the
 * host allows 9100-9199): each connection's bytes up to its end are one job.
 */
export async function startPrinter(firstPort) {
  const jobs = [];
  const waiting = [];
  const server = net.createServer((socket) => {
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', () => {
      const job = Buffer.concat(chunks);
      const next = waiting.shift();
      if (next) next(job);
      else jobs.push(job);
    });
  });
  for (let port = firstPort; port < 9200; port++) {
    const ok = await new Promise((resolve) => {
      server.once('error', () => resolve(false));
      server.listen(port, '127.0.0.1', () => resolve(true));
    });
    if (ok) break;
  }
  return {
    port: server.address().port,
    nextJob: () => (jobs.length ? Promise.resolve(jobs.shift()) : new Promise((resolve) => waiting.push(resolve))),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
