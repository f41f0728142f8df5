// Shared helpers of the browser paths: a devserver of their own on a free port with a
// fresh data folder, and Debian's Chromium driven headless by playwright-core.
//
// Any screen, signed in, as its own tab (the screen's tab panel once it shows content):
//   const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
//   await openSignedIn(page, { server: env.server.url, token });
//   const screen = await openModule(page, 'print-center'); // params as a menu gives them: a 3rd argument
//
// Waits are for conditions. Their bounds only turn a hang into a failure and grow on a small
// machine: `bound(ms)` (tests/bounds.mjs), and every locator of launchBrowser's context waits
// up to bound(20 s) unless told otherwise; each test has a limit as well (withLimit).
/* global document -- the functions handed to page.evaluate run in the page */
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { bound } from '../../tests/bounds.mjs';

export { bound, waitScale } from '../../tests/bounds.mjs';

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
  /** The vendor console's platform owner, seeded with every shop. */
  owner: 'owner@quillmere.test',
};

/** Where browser paths leave what a person looks at afterwards (screenshots, PDFs). */
export const artefactsDir = process.env.QV_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts');

/**
 * The bound every locator and navigation of a browser context of the paths waits by default:
 * below a test's limit (withLimit), so that a wait that runs out fails with its own message.
 */
export const defaultWait = () => bound(20_000);

/**
 * node:test options of a browser path test, `options` with a time limit unless they name one:
 * a hang fails as that test, named, within minutes, and the file goes on to its next test. The
 * longest test takes under 25 s on an idle 2-core machine; the limit leaves room for a loaded
 * one and stretches like every bound.
 */
export const withLimit = (options = {}) => ({ timeout: bound(40_000), ...options });

/**
 * Starts a devserver under a random password; resolves once it prints its address, with
 * {url, dataDir, child, password, stop}. Options: `seed` (the --seed flavour, 'demo' unless
 * given; null for an empty shop), `args` (further flags: another seed's size, a time zone…)
 * and `startTimeoutMs` (for a large seed, stretched like every bound). The older form
 * startDevserver([flags], {startTimeoutMs}) stands for {args: flags}.
 */
export async function startDevserver(options = {}, legacy = {}) {
  const { seed = 'demo', args = [], startTimeoutMs = 60_000 } = Array.isArray(options)
    ? { ...legacy, args: options }
    : options;
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-data-'));
  const password = 'e2e-' + randomBytes(12).toString('hex');
  const child = spawn(
    devserverBinary,
    ['--port', '0', '--data', dataDir, '--web-root', webRoot, ...(seed ? ['--seed', seed] : []), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QV_DEVSERVER_ADMIN_PASSWORD: password } },
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('devserver did not start: ' + stderr)), bound(startTimeoutMs));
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
  }).catch((error) => {
    // A server that never came up must not outlive the failure: it would hold the test
    // file open long after its hooks gave up.
    child.kill('SIGKILL');
    rmSync(dataDir, { recursive: true, force: true });
    throw error;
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
        // A server that does not stop is killed: an after hook must not hold the file open.
        const timer = setTimeout(() => child.kill('SIGKILL'), bound(10_000));
        await exited;
        clearTimeout(timer);
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Sets up a browser context of the paths: its locators and navigations wait up to defaultWait(). */
export async function readyContext(context) {
  context.setDefaultTimeout(defaultWait());
  context.setDefaultNavigationTimeout(defaultWait());
  return context;
}

/**
 * Launches headless Chromium with a new empty profile (`extraArgs` after the usual ones);
 * its context as readyContext() leaves it.
 */
export async function launchBrowser(extraArgs = []) {
  const userDataDir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-chromium-'));
  const context = await readyContext(
    await chromium.launchPersistentContext(userDataDir, {
      executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: [...chromiumArgs, ...extraArgs],
    }),
  );
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Every file under `dir` (recursively) as [relative path, full path], in a stable order. */
function filesUnder(dir, prefix = '') {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full, prefix + entry.name + '/'));
    else if (entry.isFile()) out.push([prefix + entry.name, full]);
  }
  return out;
}

/** What the harness build depends on: its own page, the app sources it imports, the locked packages. */
function harnessKey() {
  const hash = createHash('sha256');
  const web = path.resolve(here, '..');
  for (const [name, dir] of [['harness', path.join(here, 'harness')], ['src', path.join(web, 'src')]]) {
    for (const [rel, full] of filesUnder(dir)) hash.update(`${name}/${rel}\0`).update(readFileSync(full)).update('\0');
  }
  hash.update(readFileSync(path.join(web, 'package-lock.json')));
  return hash.digest('hex').slice(0, 24);
}

/**
 * The test-only harness page (e2e/harness) built with Vite; never part of dist-web. Built once
 * for a given set of its sources into a shared folder under the temp folder and reused by every
 * browser file of the run (and of later runs while the sources stay the same), whichever file
 * asks first building it while the others wait. Answers the folder, which callers only read.
 */
export async function buildHarness() {
  const cache = path.join(os.tmpdir(), 'qv-e2e-harness');
  const folder = path.join(cache, harnessKey());
  const done = () => existsSync(path.join(folder, 'index.html'));
  mkdirSync(cache, { recursive: true });
  const lock = folder + '.lock';
  const end = Date.now() + bound(120_000);
  while (!done()) {
    try {
      mkdirSync(lock);
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      // Another file is building it; a lock older than any build is one a killed run left.
      const age = Date.now() - statSync(lock, { throwIfNoEntry: false })?.mtimeMs;
      if (age > bound(120_000)) rmSync(lock, { recursive: true, force: true });
      else if (Date.now() > end) throw new Error(`buildHarness: ${lock} is still held`);
      else await new Promise((r) => setTimeout(r, 200));
      continue;
    }
    try {
      if (!done()) await viteBuildHarness(cache, folder);
    } finally {
      rmSync(lock, { recursive: true, force: true });
    }
  }
  return folder;
}

async function viteBuildHarness(cache, folder) {
  const { build } = await import('vite');
  const { default: react } = await import('@vitejs/plugin-react');
  const outDir = mkdtempSync(path.join(cache, 'build-'));
  try {
    await build({
      root: path.join(here, 'harness'),
      base: './',
      configFile: false,
      logLevel: 'error',
      plugins: [react()],
      build: { outDir, emptyOutDir: true, sourcemap: false },
    });
    // Complete or not there at all: readers only look for the finished folder.
    renameSync(outDir, folder);
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
  // Builds of other sources are kept a day, for other work trees running at the same time.
  for (const entry of readdirSync(cache)) {
    const other = path.join(cache, entry);
    if (other !== folder && Date.now() - statSync(other).mtimeMs > 86_400_000) rmSync(other, { recursive: true, force: true });
  }
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

/**
 * Serves the files under `root` on 127.0.0.1 (a free port), nothing outside it; resolves with
 * {port, close}. Used for pages built only for tests.
 */
export async function serveFolder(root) {
  const { createServer } = await import('node:http');
  const { readFile } = await import('node:fs/promises');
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
  return { port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

/**
 * Builds the harness page and serves it on 127.0.0.1 (a free port), to be opened as
 * http://localhost:<port>: a second loopback origin besides the devserver's 127.0.0.1, so
 * that the page's requests to the devserver are cross-origin. Pass `origin` to the
 * devserver as --cors-origin.
 */
export async function startHarness() {
  const root = await buildHarness();
  const server = await serveFolder(root);
  const origin = `http://localhost:${server.port}`;
  return {
    origin,
    /** The page's address, telling it the devserver to use. */
    pageUrl: (devserverUrl) => `${origin}/?server=${encodeURIComponent(devserverUrl)}`,
    async stop() {
      await server.close();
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
  await page.getByRole('button', { name: 'Login', exact: true }).click();
}

/**
 * Puts `page` on the web application at `origin` (the devserver's own address unless given)
 * signed in with `token` against the shop server `server`, its workspace as after a fresh
 * sign-in (no tabs kept from earlier), and waits for the workspace.
 */
export async function openSignedIn(page, { server, token, origin = server }) {
  await openBlank(page, origin);
  await page.evaluate(
    ({ server, token }) => {
      localStorage.setItem('qv.server', server);
      localStorage.setItem('qv.token', token);
      localStorage.removeItem('qv.tabs');
    },
    { server, token },
  );
  await page.goto(origin + '/');
  await page.locator('.workspace').waitFor();
}

/**
 * Puts `page` on an empty page of `origin`, so that its storage can be set before the app
 * loads once, as it is then: the app's first load is where most of a page load's time goes.
 */
async function openBlank(page, origin) {
  const blank = origin + '/qv-e2e-blank';
  await page.route(blank, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>blank</title>' }));
  try {
    await page.goto(blank);
  } finally {
    await page.unroute(blank);
  }
}

/**
 * Opens module `key` of the registry as a workspace tab on a signed-in page, the way the menus
 * do (the workspace's open(key, params): an open tab of the key is activated, its parameters
 * replaced when `params` are given), and waits for the screen's first content: past the
 * loading line, and not the placeholder of a key whose screen is not built yet (that fails, as
 * do an unknown key and one the user may not open). Answers the screen's tab panel.
 */
export async function openModule(page, key, params) {
  await page.locator('.workspace').waitFor();
  // The workspace is reached through React's own record of the page: test-only, and the
  // very open() the menus call. Found up from the workspace element, it is the provider's
  // value; of that only the stable parts are used (open, the registry, the rights test).
  const refused = await page.evaluate(
    ({ key, params }) => {
      const start = document.querySelector('.workspace');
      const fiberKey = start && Object.keys(start).find((k) => k.startsWith('__reactFiber$'));
      let api = null;
      for (let f = fiberKey ? start[fiberKey] : null; f && !api; f = f.return) {
        const value = f.memoizedProps?.value;
        if (value && typeof value.open === 'function' && typeof value.canOpen === 'function' && value.modules) api = value;
      }
      if (!api) return 'no workspace on the page (is it signed in?)';
      const module = api.modules[key];
      if (!module) return `no module "${key}" in the registry`;
      if (!api.canOpen(module)) return `the signed-in user may not open "${key}"`;
      api.open(key, params);
      return null;
    },
    { key, params },
  );
  if (refused) throw new Error(`openModule: ${refused}`);
  // The shown panel once it is the key's tab (each screen knows its tab from the tab's
  // context) and holds more than the loading line.
  const shown = await page
    .waitForFunction((key) => {
      const panel = document.querySelector('section[role="tabpanel"].ws-tile-active, section[role="tabpanel"].ws-panel:not([hidden])');
      const body = panel?.querySelector(':scope > .ws-tile-body');
      const first = body?.firstElementChild;
      const fiberKey = first && Object.keys(first).find((k) => k.startsWith('__reactFiber$'));
      let tabKey = null;
      for (let f = fiberKey ? first[fiberKey] : null; f && tabKey === null; f = f.return) {
        const value = f.memoizedProps?.value;
        if (value && typeof value.moduleKey === 'string' && typeof value.tabId === 'string') tabKey = value.moduleKey;
      }
      if (tabKey !== key) return null;
      const title = panel.getAttribute('aria-label');
      if (body.querySelector('.placeholder-screen')) return { title, placeholder: true };
      let only = body;
      while (only.children.length === 1 && !only.matches('.state')) only = only.children[0];
      return only.matches('.state[role="status"]') ? null : { title, placeholder: false };
    }, key)
    .then((handle) => handle.jsonValue());
  if (shown.placeholder) throw new Error(`openModule: "${key}" still opens the placeholder screen`);
  return page.getByRole('tabpanel', { name: shown.title, exact: true });
}

/**
 * Closes every tab of the signed-in page's workspace, unsaved changes or not, through the
 * workspace's own close() (reached as openModule reaches open()), and waits for the empty
 * workspace. The open tabs are read from what the workspace stores after each change: the
 * provider's value reached from the page may be an older render's.
 */
export async function closeTabs(page) {
  await page.locator('.workspace').waitFor();
  await page.waitForFunction(() => {
    if (document.querySelector('.workspace > .workspace-empty')) return true;
    const start = document.querySelector('.workspace');
    const fiberKey = start && Object.keys(start).find((k) => k.startsWith('__reactFiber$'));
    for (let f = fiberKey ? start[fiberKey] : null; f; f = f.return) {
      const value = f.memoizedProps?.value;
      if (value && typeof value.close === 'function' && typeof value.canOpen === 'function' && value.modules) {
        const stored = JSON.parse(localStorage.getItem(f.return?.memoizedProps?.storageKey ?? 'qv.tabs') ?? '{}');
        for (const tab of stored.tabs ?? []) value.close(tab.id, true);
        return false;
      }
    }
    return false;
  });
}

/**
 * A new page of `browser` signed in through the sign-in form as `who`, from an empty local
 * storage (a file's tests share the browser profile); answers once the workspace shows.
 */
export async function signInThroughForm(browser, server, who, { width = 1366, height = 800 } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  await openBlank(page, server.url);
  await page.evaluate(() => localStorage.clear());
  await page.goto(server.url + '/');
  await fillSignIn(page, who, server.password);
  await page.locator('.workspace').waitFor();
  return page;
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
 * Reads `read()` until `ok` holds of its answer, within a bound of `ms` (scaled for a slow
 * machine); answers that value or fails naming `what` and the last answer. For values the
 * server writes a moment after the action that causes them.
 */
export async function pollUntil(read, ok, what, ms = 30_000) {
  const end = Date.now() + bound(ms);
  let last;
  while (Date.now() < end) {
    last = await read();
    if (ok(last)) return last;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what}: last ${JSON.stringify(last)}`);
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
