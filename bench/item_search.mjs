// Benchmark "Item search": the kit's ItemSearch on the harness page, signed in, against two
// devservers of the same run seeded with a small and a large shop (500 and 50,000 made-up
// items). Measures, for the same searches on both:
//   - keystroke to results: from the last key of a 4-letter fragment to the frame in which
//     the rows for it are on screen (the 150 ms typing pause included), median of the fragments;
//   - scan to pick: a 13-digit batch barcode typed in one burst plus Enter, from the Enter to
//     onPick (from the first key of the burst is saved too);
//   - a direct fetch of the same lookup address from the page, reported beside both.
// Ratios large/small are printed and saved as JSON; goals are reported, never asserted.
//   node bench/item_search.mjs
//   QV_BENCH_SMOKE=1 node bench/item_search.mjs      50 and 200 items, 2 fragments
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_FRAGMENTS override the sizes and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, repoRoot, startDevserver, startHarness } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const FRAGMENTS = Number(process.env.QV_BENCH_FRAGMENTS ?? (smoke ? 2 : 20));
const GOAL = 1.5;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/item_search.json');

const ms = (x) => +x.toFixed(2);

/** Fragments and barcodes that exist in both shops: the made-up items are the same for the same index. */
async function workload(server, token) {
  const listed = await api(server.url, 'GET', `/items?per_page=200&sort=id`, { token });
  if (listed.status !== 200) throw new Error(`cannot list items: ${listed.status} ${JSON.stringify(listed.body)}`);
  const made = listed.body.data.filter((item) => /^SI\d+$/.test(item.code ?? '') && /^[A-Za-z]{4}/.test(item.name));
  const fragments = [...new Set(made.map((item) => item.name.slice(0, 4).toLowerCase()))].slice(0, FRAGMENTS);
  if (fragments.length < FRAGMENTS) throw new Error(`only ${fragments.length} distinct fragments among the made-up items`);
  const barcodes = [];
  for (const fragment of fragments) {
    const found = await api(server.url, 'GET', `/items/lookup?q=${encodeURIComponent(fragment)}&limit=15`, { token });
    const batch = (found.body?.data ?? []).flatMap((hit) => hit.batches ?? []).find((b) => /^\d{13}$/.test(b.barcode ?? ''));
    if (!batch || barcodes.includes(batch.barcode)) continue;
    barcodes.push(batch.barcode);
  }
  if (barcodes.length === 0) throw new Error('no batch with a 13-digit barcode among the hits');
  return { fragments, barcodes };
}

// ---- In the page ----

function mountSearch() {
  const h = window.harness;
  const R = h.React;
  const ref = R.createRef();
  const client = new h.QueryClient();
  window.bench = { ref, picks: [], keys: [] };
  h.mount(
    R.createElement(
      h.QueryClientProvider,
      { client },
      R.createElement(h.kit.ItemSearch, {
        ref,
        autoFocus: true,
        onPick: (item, info) => window.bench.picks.push({ at: performance.now(), id: item.id, info }),
      }),
    ),
  );
}

/** Points the page at one devserver and empties the box; records the time of every key in it. */
function pointAt({ url, token }) {
  const h = window.harness;
  h.storage.storageSet(h.storage.SERVER_KEY, url);
  h.storage.storageSet(h.storage.TOKEN_KEY, token);
  const box = document.querySelector('.item-search input');
  if (!window.bench.listening) {
    box.addEventListener('keydown', (e) => window.bench.keys.push({ key: e.key, at: e.timeStamp }), true);
    window.bench.listening = true;
  }
  window.bench.ref.current.clear();
  window.bench.ref.current.focus();
  window.bench.keys = [];
  window.bench.picks = [];
}

/** Resolves, at the first frame in which the list shows rows for the fragment, with that time less the last key's. */
function rowsShown(fragment) {
  const box = document.querySelector('.item-search input');
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => {
      const rows = document.querySelectorAll('.item-search-list tbody tr');
      const ready =
        box.value === fragment &&
        box.getAttribute('aria-busy') === 'false' &&
        rows.length > 0 &&
        rows[0].textContent.toLowerCase().includes(fragment);
      if (ready) {
        const keys = window.bench.keys;
        resolve({ ms: performance.now() - keys[keys.length - 1].at, rows: rows.length });
      } else if (performance.now() - started > 30000) reject(new Error(`no rows for "${fragment}"`));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

function picked() {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => {
      const { picks, keys } = window.bench;
      if (picks.length > 0) {
        const enter = keys.find((k) => k.key === 'Enter');
        resolve({ ms: picks[0].at - enter.at, burst_ms: picks[0].at - keys[0].at, exact: picks[0].info.exact });
      } else if (performance.now() - started > 30000) reject(new Error('nothing picked'));
      else setTimeout(check, 1);
    };
    check();
  });
}

async function directFetch({ url, token, q }) {
  const address = `${url}/api/v1/items/lookup?q=${encodeURIComponent(q)}&limit=15`;
  const t0 = performance.now();
  const response = await fetch(address, { headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' } });
  await response.json();
  return performance.now() - t0;
}

// ---- The run ----

const harness = await startHarness();
const started = [];
let browser;
try {
  const shops = {};
  for (const [name, items] of [
    ['small', SMALL],
    ['large', LARGE],
  ]) {
    const t0 = Date.now();
    const server = await startDevserver(['--cors-origin', harness.origin, '--seed-items', String(items)], {
      startTimeoutMs: 300_000,
    });
    started.push(server);
    const token = await apiSignIn(server.url, demoLogins.cashier, server.password);
    shops[name] = { server, token, items };
    console.log(`${name}: ${items} made-up items, devserver ready in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  }
  const { fragments, barcodes } = await workload(shops.small.server, shops.small.token);

  browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(harness.pageUrl(shops.small.server.url));
  await page.waitForFunction(() => window.harness?.ready === true);
  await page.evaluate(mountSearch);
  await page.locator('.item-search input').waitFor();
  const box = page.locator('.item-search input');

  const on = (shop) => page.evaluate(pointAt, { url: shop.server.url, token: shop.token });

  async function keystroke(shop, fragment) {
    await on(shop);
    await box.focus();
    const shown = page.evaluate(rowsShown, fragment);
    await page.keyboard.type(fragment);
    const result = await shown;
    const fetchMs = await page.evaluate(directFetch, { url: shop.server.url, token: shop.token, q: fragment });
    return { ...result, fetch_ms: fetchMs };
  }

  async function scan(shop, barcode) {
    await on(shop);
    await box.focus();
    const done = page.evaluate(picked);
    await page.keyboard.type(barcode);
    await page.keyboard.press('Enter');
    const result = await done;
    if (!result.exact) throw new Error(`the scan of ${barcode} did not pick exactly`);
    const fetchMs = await page.evaluate(directFetch, { url: shop.server.url, token: shop.token, q: barcode });
    return { ...result, fetch_ms: fetchMs };
  }

  // Warm-up on both shops, then alternate which shop goes first.
  for (const shop of [shops.small, shops.large]) {
    await keystroke(shop, fragments[0]);
    await scan(shop, barcodes[0]);
  }
  const samples = { keystroke: { small: [], large: [] }, scan: { small: [], large: [] } };
  for (let i = 0; i < fragments.length; i++) {
    for (const name of i % 2 ? ['large', 'small'] : ['small', 'large']) {
      samples.keystroke[name].push(await keystroke(shops[name], fragments[i]));
    }
  }
  for (let i = 0; i < Math.max(barcodes.length, fragments.length); i++) {
    const barcode = barcodes[i % barcodes.length];
    for (const name of i % 2 ? ['large', 'small'] : ['small', 'large']) {
      samples.scan[name].push(await scan(shops[name], barcode));
    }
  }

  const results = {};
  const what = {
    keystroke: 'last key of a 4-letter fragment to rendered rows (150 ms pause included)',
    scan: 'Enter after a 13-digit batch barcode burst to onPick',
  };
  for (const measure of ['keystroke', 'scan']) {
    const entry = { what: what[measure], goal: GOAL };
    for (const name of ['small', 'large']) {
      const list = samples[measure][name];
      entry[name] = {
        items: shops[name].items,
        samples: list.length,
        page_ms: ms(median(list.map((s) => s.ms))),
        fetch_ms: ms(median(list.map((s) => s.fetch_ms))),
        ...(measure === 'scan' ? { burst_ms: ms(median(list.map((s) => s.burst_ms))) } : {}),
      };
    }
    entry.ratio = +(entry.large.page_ms / entry.small.page_ms).toFixed(3);
    entry.fetch_ratio = +(entry.large.fetch_ms / entry.small.fetch_ms).toFixed(3);
    entry.met = entry.ratio <= GOAL;
    results[measure] = entry;
    printGoal(
      `${measure.padEnd(9)} ${entry.what}: ${LARGE} items ${entry.large.page_ms} ms, ${SMALL} items ${entry.small.page_ms} ms → ` +
        `${entry.ratio}× (goal ≤ ${GOAL}×; direct fetch ${entry.large.fetch_ms} / ` +
        `${entry.small.fetch_ms} ms → ${entry.fetch_ratio}×)`,
      entry.met,
    );
  }
  const report = { bench: 'item_search', smoke, items: { small: SMALL, large: LARGE }, fragments, barcodes, results };
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  console.log(`saved ${path.relative(process.cwd(), outFile) || outFile}`);
} finally {
  await browser?.close();
  for (const server of started) await server.stop();
  await harness.stop();
}
