// Benchmark "Search palette": the shell's Ctrl+K palette in the page each devserver serves,
// signed in, on a small and a large shop of the same run (500 and 50,000 made-up items).
// Measures, for the same 4-letter fragments on both, the time from the last key to the
// frame in which the palette shows the server's groups for it (the 200 ms typing pause
// included), median of the fragments, and a direct fetch of GET /search beside it.
// The ratio large/small is printed and saved as JSON; the goal is reported, never asserted.
//   node bench/search_palette.mjs
//   QV_BENCH_SMOKE=1 node bench/search_palette.mjs      50 and 200 items, 2 fragments
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_FRAGMENTS override the sizes and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const FRAGMENTS = Number(process.env.QV_BENCH_FRAGMENTS ?? (smoke ? 2 : 20));
const GOAL = 1.5;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/search_palette.json');

const ms = (x) => +x.toFixed(2);

/** Fragments of made-up item names that both shops hold (the same index makes the same item). */
async function fragmentsOf(server, token) {
  const listed = await api(server.url, 'GET', `/items?per_page=200&sort=id`, { token });
  if (listed.status !== 200) throw new Error(`cannot list items: ${listed.status}`);
  const made = listed.body.data.filter((item) => /^SI\d+$/.test(item.code ?? '') && /^[A-Za-z]{4}/.test(item.name));
  const fragments = [...new Set(made.map((item) => item.name.slice(0, 4).toLowerCase()))].slice(0, FRAGMENTS);
  if (fragments.length < FRAGMENTS) throw new Error(`only ${fragments.length} distinct fragments among the made-up items`);
  return fragments;
}

// ---- In the page ----

/** Records the time of every key pressed in the palette's box. */
function recordKeys() {
  window.paletteKeys = [];
  document.querySelector('.palette-input').addEventListener('keydown', (e) => window.paletteKeys.push(e.timeStamp), true);
}

/** Resolves at the first frame that shows the Items group for the fragment, with the time since the last key. */
function groupsShown(fragment) {
  const box = document.querySelector('.palette-input');
  const keys = window.paletteKeys;
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => {
      const groups = [...document.querySelectorAll('.palette-group')].map((g) => g.textContent);
      const first = document.querySelector('.palette-group + .palette-item, .palette-item');
      if (box.value === fragment && groups.includes('Items') && first && keys.length === fragment.length)
        resolve({ ms: performance.now() - keys[keys.length - 1], groups: groups.length });
      else if (performance.now() - started > 30000)
        reject(new Error(`no groups for "${fragment}": ${JSON.stringify({ value: box.value, groups, keys: keys.length })}`));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

async function directFetch({ q }) {
  const t0 = performance.now();
  const response = await fetch(`/api/v1/search?q=${encodeURIComponent(q)}`, {
    headers: { Authorization: `Bearer ${localStorage.getItem('qv.token')}`, Accept: 'application/json' },
  });
  await response.json();
  return performance.now() - t0;
}

// ---- The run ----

const started = [];
let browser;
try {
  const shops = {};
  for (const [name, items] of [
    ['small', SMALL],
    ['large', LARGE],
  ]) {
    const t0 = Date.now();
    const server = await startDevserver({ args: ['--seed-items', String(items)], startTimeoutMs: 300_000 });
    started.push(server);
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    shops[name] = { server, token, items };
    console.log(`${name}: ${items} made-up items, devserver ready in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  }
  const fragments = await fragmentsOf(shops.small.server, shops.small.token);

  browser = await launchBrowser();
  for (const shop of Object.values(shops)) {
    shop.page = await browser.context.newPage();
    await shop.page.setViewportSize({ width: 1366, height: 768 });
    await openSignedIn(shop.page, { server: shop.server.url, token: shop.token });
  }

  async function keystroke(shop, fragment) {
    const { page } = shop;
    // A page behind another gets its frames throttled.
    await page.bringToFront();
    await page.keyboard.press('Control+k');
    const box = page.locator('.palette-input');
    await box.waitFor();
    await page.waitForFunction(() => document.activeElement?.classList.contains('palette-input'));
    await page.evaluate(recordKeys);
    const shown = page.evaluate(groupsShown, fragment);
    await page.keyboard.type(fragment);
    const result = await shown;
    const fetchMs = await page.evaluate(directFetch, { q: fragment });
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    return { ...result, fetch_ms: fetchMs };
  }

  for (const shop of Object.values(shops)) await keystroke(shop, fragments[0]);
  const samples = { small: [], large: [] };
  for (let i = 0; i < fragments.length; i++)
    for (const name of i % 2 ? ['large', 'small'] : ['small', 'large']) samples[name].push(await keystroke(shops[name], fragments[i]));

  const entry = { what: 'last key of a 4-letter fragment to rendered groups (200 ms pause included)', goal: GOAL };
  for (const name of ['small', 'large'])
    entry[name] = {
      items: shops[name].items,
      samples: samples[name].length,
      page_ms: ms(median(samples[name].map((s) => s.ms))),
      fetch_ms: ms(median(samples[name].map((s) => s.fetch_ms))),
    };
  entry.ratio = +(entry.large.page_ms / entry.small.page_ms).toFixed(3);
  entry.fetch_ratio = +(entry.large.fetch_ms / entry.small.fetch_ms).toFixed(3);
  entry.met = entry.ratio <= GOAL;
  printGoal(
    `palette ${entry.what}: ${LARGE} items ${entry.large.page_ms} ms, ${SMALL} items ${entry.small.page_ms} ms → ` +
      `${entry.ratio}× (goal ≤ ${GOAL}×; direct fetch ${entry.large.fetch_ms} / ` +
      `${entry.small.fetch_ms} ms → ${entry.fetch_ratio}×)`,
    entry.met,
  );
  const report = { bench: 'search_palette', smoke, items: { small: SMALL, large: LARGE }, fragments, results: { keystroke: entry } };
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  console.log(`saved ${path.relative(process.cwd(), outFile) || outFile}`);
} finally {
  await browser?.close();
  for (const server of started) await server.stop();
}
