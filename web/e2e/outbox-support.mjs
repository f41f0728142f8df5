// Helpers of the offline-billing browser paths: a loopback proxy between the page and the
// devserver whose modes can be flipped (whole or per path), the page's assets served through
// Playwright routing on http://localhost:<port>, a seeded random source, and the keyboard
// steps of making a bill on the billing screen.
/* global document, indexedDB -- the functions handed to page.evaluate run in the page */
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { bound, chromiumArgs, launchBrowser, openModule, openSignedIn, readyContext } from './support.mjs';

/**
 * Headless Chromium for pages whose assets come from Playwright routing: such a page has no
 * address of its own, so Chromium would treat it as public and refuse its requests to the
 * loopback proxy as local-network access. The desktop host's own pages are trusted the same way.
 */
export async function launchRoutedBrowser() {
  return launchRouted(true);
}

/**
 * The same browser without a profile on disk (as a private window): its storage lives in
 * memory and is never persistent.
 */
export async function launchPrivateBrowser() {
  return launchRouted(false);
}

/**
 * Grants `origin` persistent storage, as a browser does for a site the user keeps. The grant
 * lasts while its DevTools session is attached: the session stays open with the context.
 */
export async function grantPersistentStorage(context, origin) {
  const page = context.pages()[0] ?? (await context.newPage());
  const cdp = await context.newCDPSession(page);
  await cdp.send('Browser.grantPermissions', { origin, permissions: ['durableStorage'] });
}

const ROUTED_ARGS = ['--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,BlockInsecurePrivateNetworkRequests'];

async function launchRouted(persistent) {
  if (persistent) return launchBrowser(ROUTED_ARGS);
  const browser = await chromium.launch({
    executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [...chromiumArgs, ...ROUTED_ARGS],
  });
  const context = await readyContext(await browser.newContext());
  return { context, close: () => browser.close() };
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2',
};

/** A fixed-seed random source (mulberry32), so a failing run can be replayed. */
export function seededRandom(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}

/**
 * Serves the built page from `webRoot` to every request of the context for `origin`, as the
 * desktop host serves its embedded assets: no server listens there.
 */
export async function routePageAssets(context, origin, webRoot) {
  await context.route(`${origin}/**`, async (route) => {
    const url = new URL(route.request().url());
    let file = path.resolve(webRoot, '.' + decodeURIComponent(url.pathname));
    if (!file.startsWith(path.resolve(webRoot)) || url.pathname === '/') file = path.join(webRoot, 'index.html');
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = path.join(webRoot, 'index.html');
      body = await readFile(file);
    }
    await route.fulfill({ status: 200, body, headers: { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' } });
  });
}

/**
 * A loopback proxy in front of `target`. Modes: `up` (forward), `refuse` (the listener is
 * closed and open connections dropped: nothing reaches the server), `cut` (the request is
 * forwarded and answered by the server, but the page's connection is destroyed before the
 * answer: booked but unanswered) and, per path only, `hold` (the answer waits until
 * `releaseHeld`). Per-path modes (exact API paths such as /api/v1/sales) override the whole
 * mode; per-path `refuse` drops the connection before forwarding. Every client_uuid found
 * in a sale or sync body is recorded with the path it came by.
 */
export async function startChaosProxy(target, { log = () => {} } = {}) {
  const upstream = new URL(target);
  const sockets = new Set();
  const held = [];
  const sent = [];
  const perPath = new Map();
  let whole = 'up';
  let onSync = null;
  const holdWaiters = [];

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (d) => chunks.push(d));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const pathname = new URL(req.url, 'http://x').pathname;
      const preflight = req.method === 'OPTIONS';
      const mode = preflight ? 'up' : (perPath.get(pathname) ?? whole);
      if (req.method === 'POST' && (pathname === '/api/v1/sales' || pathname === '/api/v1/sales/sync')) {
        try {
          const parsed = JSON.parse(body.toString('utf8'));
          const list = pathname.endsWith('/sync') ? (parsed.sales ?? []) : [parsed];
          for (const sale of list) sent.push({ path: pathname, uuid: sale.client_uuid, body: sale, mode });
        } catch {
          /* not JSON: nothing to record */
        }
        if (pathname.endsWith('/sync')) onSync?.(mode);
      }
      if (mode === 'refuse') {
        req.socket.destroy();
        return;
      }
      const forward = http.request(
        {
          host: upstream.hostname,
          port: upstream.port,
          method: req.method,
          path: req.url,
          headers: { ...req.headers, host: upstream.host },
        },
        (answer) => {
          const parts = [];
          answer.on('data', (d) => parts.push(d));
          answer.on('end', () => {
            const payload = Buffer.concat(parts);
            const deliver = () => {
              if (res.destroyed || res.socket?.destroyed) return false;
              res.writeHead(answer.statusCode ?? 502, answer.headers);
              res.end(payload);
              return true;
            };
            // The mode when the answer comes back decides, so a flip during a batch counts.
            const now = preflight ? 'up' : (perPath.get(pathname) ?? whole);
            if (mode === 'hold' || now === 'hold') {
              held.push({ pathname, deliver });
              for (const w of holdWaiters.splice(0)) w();
            } else if (mode === 'up' && now === 'up') deliver();
            else req.socket.destroy();
          });
        },
      );
      forward.on('error', () => req.socket.destroy());
      forward.end(body);
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.keepAliveTimeout = 2_000;

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  let listening = true;

  async function listen() {
    if (listening) return;
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', reject);
        resolve();
      });
    });
    listening = true;
  }

  async function close() {
    if (!listening) return;
    listening = false;
    const closed = new Promise((resolve) => server.close(() => resolve()));
    for (const s of sockets) s.destroy();
    await closed;
  }

  return {
    url: `http://127.0.0.1:${port}`,
    sent,
    get mode() {
      return whole;
    },
    async setMode(mode) {
      log(`whole ${whole} -> ${mode}`);
      whole = mode;
      if (mode === 'refuse') await close();
      else await listen();
    },
    setPath(pathname, mode) {
      log(`${pathname} ${perPath.get(pathname) ?? '(whole)'} -> ${mode ?? '(whole)'}`);
      if (mode === null) perPath.delete(pathname);
      else perPath.set(pathname, mode);
    },
    /** Called with the mode whenever a sync batch arrives (before it is forwarded). */
    onSync(callback) {
      onSync = callback;
    },
    heldCount: () => held.length,
    waitHeld: () => (held.length ? Promise.resolve() : new Promise((resolve) => holdWaiters.push(resolve))),
    /** Delivers the held answers whose page connection is still open; answers how many. */
    releaseHeld() {
      let delivered = 0;
      for (const h of held.splice(0)) if (h.deliver()) delivered += 1;
      return delivered;
    },
    async stop() {
      held.splice(0);
      await close();
    },
  };
}

/**
 * Opens the billing screen signed in: `server` as the page's shop server, `token` as its
 * session, the page served at `origin`; answers the Sales Entry tab panel once it shows.
 */
export async function openBillingAs(page, origin, { server, token }) {
  await openSignedIn(page, { origin, server, token });
  return openModule(page, 'sales-entry');
}

/** The billing screen's item search. */

export const searchBox = (page) => page.getByRole('combobox', { name: 'Scan Barcode or Enter Name / Composition…' });

/**
 * Makes one bill by keyboard: each line scanned by its batch number, its quantity typed in
 * the grid, Ctrl+Enter for payment and Enter to save. Answers "saved" or "offline" and
 * leaves the answer view open.
 */
export async function keyboardBill(page, lines) {
  await typeBill(page, lines);
  return billOutcome(page);
}

/** Waits for the answer view of a save; answers "saved" or "offline". */
export async function billOutcome(page) {
  const saved = page.getByRole('dialog', { name: 'Bill saved' });
  const offline = page.getByRole('dialog', { name: 'Saved offline' });
  await saved.or(offline).waitFor({ timeout: bound(90_000) });
  return (await saved.count()) > 0 ? 'saved' : 'offline';
}

/** The keys of `keyboardBill` up to the Enter that saves; does not wait for the answer. */
export async function typeBill(page, lines) {
  const search = searchBox(page);
  await search.waitFor();
  for (const [at, line] of lines.entries()) {
    await page.waitForFunction(
      (name) => document.activeElement?.getAttribute('aria-label') === name,
      'Scan Barcode or Enter Name / Composition…',
    );
    await page.keyboard.type(line.batch_no);
    await page.keyboard.press('Enter');
    const qty = page.getByRole('textbox', { name: `Qty, line ${at + 1}` });
    await qty.waitFor();
    await page.waitForFunction((label) => document.activeElement?.getAttribute('aria-label') === label, `Qty, line ${at + 1}`);
    await page.keyboard.press('Control+a');
    await page.keyboard.type(String(line.quantity));
    await page.keyboard.press('Enter');
  }
  await page.keyboard.press('Control+Enter');
  const payment = page.getByRole('dialog', { name: /^Payment - ₹/ });
  await payment.waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Tendered cash');
  await page.keyboard.press('Enter');
}

/** From the answer view: Enter on the focused "New bill", then an empty bill. */
export async function newBillByEnter(page) {
  await page.waitForFunction(() => document.activeElement?.hasAttribute('data-new-bill'));
  await page.keyboard.press('Enter');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await page.getByText('No items yet - search an item or scan a barcode above.').waitFor();
}

/** Every row of the device's outbox, read straight from IndexedDB. */
export async function deviceOutbox(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('quillmere');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('outbox')) {
            db.close();
            resolve([]);
            return;
          }
          const all = db.transaction('outbox').objectStore('outbox').getAll();
          all.onsuccess = () => {
            db.close();
            resolve(
              all.result.map((r) => ({
                client_uuid: r.client_uuid,
                status: r.status,
                attempts: r.attempts,
                last_error: r.last_error ?? null,
                invoice_no: r.invoice_no ?? null,
                branch_id: r.branch_id,
                company_id: r.company_id,
              })),
            );
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );
}
