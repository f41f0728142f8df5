// Benchmark "Message Log": in Chromium against the devserver, the time from opening the
// Message Log to its painted first page, and from choosing the status "Failed" to the painted
// failed rows, for a small and a large log of the same run (--seed-messages 500 and 50,000 this
// month). Each case is the median of several rounds; the ratios large/small are printed and
// saved as JSON, never asserted.
//   node bench/message_log.mjs
//   QV_BENCH_SMOKE=1 node bench/message_log.mjs        20 and 100 rows, 2 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_ROUNDS override the sizes.
/* global document, Event, HTMLSelectElement, requestAnimationFrame -- the functions handed to page.evaluate run in the page */
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 100 : 50000));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 2 : 5));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/message_log.json');

const ROWS = '[role="tabpanel"] .table tbody tr';

/** Milliseconds from asking the workspace to open the Message Log until its first page is painted. */
async function openAndPaint(page) {
  await page.evaluate(() => {
    window.__qvBenchStart = performance.now();
  });
  const panel = await openModule(page, 'message-logs');
  await panel.locator('tbody tr').filter({ hasText: 'Bill SALE-' }).first().waitFor();
  return page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - window.__qvBenchStart)))),
  );
}

/** Milliseconds from choosing a status to painted rows that all carry it. */
function filterToPaint([status, selector]) {
  const select = document.querySelector('[role="tabpanel"] select[aria-label="Status"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
  const started = performance.now();
  setValue.call(select, status);
  select.dispatchEvent(new Event('change', { bubbles: true }));
  return new Promise((resolve) => {
    const check = () => {
      const rows = [...document.querySelectorAll(selector)].filter((r) => r.textContent.includes('Bill SALE-'));
      const done = rows.length > 0 && (status ? rows.every((r) => r.textContent.includes(status)) : rows.some((r) => !r.textContent.includes('failed')));
      if (done) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - started)));
      else requestAnimationFrame(check);
    };
    check();
  });
}

async function closeTabs(page) {
  await page.evaluate(() => localStorage.removeItem('qv.tabs'));
  await page.reload();
  await page.locator('.workspace').waitFor();
}

async function measure(rows) {
  const server = await startDevserver({ seed: 'demo', args: ['--seed-messages', String(rows)], startTimeoutMs: 600_000 });
  const browser = await launchBrowser();
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await openSignedIn(page, { server: server.url, token });
    const first = [];
    const filter = [];
    for (let i = 0; i < ROUNDS; i++) {
      await closeTabs(page);
      first.push(await openAndPaint(page));
      filter.push(await page.evaluate(filterToPaint, ['failed', ROWS]));
      await page.evaluate(filterToPaint, ['', ROWS]);
    }
    return { first_page_ms: +median(first).toFixed(1), filter_ms: +median(filter).toFixed(1) };
  } finally {
    await browser.close();
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const ratios = Object.fromEntries(Object.keys(small).map((k) => [k.replace(/_ms$/, ''), +(large[k] / Math.max(small[k], 0.01)).toFixed(2)]));
for (const k of Object.keys(small))
  console.log(`message log ${k.replace(/_ms$/, '').padEnd(10)} ${SMALL} rows ${small[k]} ms · ${LARGE} rows ${large[k]} ms · ratio ${ratios[k.replace(/_ms$/, '')]}×`);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ small: SMALL, large: LARGE, rounds: ROUNDS, small_ms: small, large_ms: large, ratios }, null, 2));
