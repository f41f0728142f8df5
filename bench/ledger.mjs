// Benchmark "Books": in Chromium against the devserver, the time from opening the ledger of
// Cash-in-hand to its painted rows, and from opening the voucher list to its painted first
// page, for a small and a large shop of the same run (--seed-sales 500 and 50,000: each bill
// posts one voucher with a Cash-in-hand line). Each case is the median of several openings;
// the ratios large/small are printed and saved as JSON, never asserted.
//   node bench/ledger.mjs
//   QV_BENCH_SMOKE=1 node bench/ledger.mjs        20 and 80 bills, 2 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_ROUNDS override the sizes.
/* global document, requestAnimationFrame -- the functions handed to page.evaluate run in the page */
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 80 : 50000));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 2 : 5));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/ledger.json');

/** Milliseconds from asking the workspace to open `key` until `selector` matches painted rows. */
async function openAndPaint(page, key, params, selector) {
  await page.evaluate(() => {
    window.__qvBenchStart = performance.now();
  });
  await openModule(page, key, params);
  await page.locator(selector).first().waitFor();
  return page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - window.__qvBenchStart)))),
  );
}

async function closeTabs(page) {
  await page.evaluate(() => localStorage.removeItem('qv.tabs'));
  await page.reload();
  await page.locator('.workspace').waitFor();
}

async function measure(bills) {
  const server = await startDevserver({ seed: 'demo', args: ['--seed-sales', String(bills)], startTimeoutMs: 1_800_000 });
  const browser = await launchBrowser();
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const cash = (await api(server.url, 'GET', '/accounts?search=Cash&per_page=50', { token })).body.data.find((a) => !a.is_group);
    if (!cash) throw new Error('no Cash-in-hand account');
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await openSignedIn(page, { server: server.url, token });
    const ledger = [];
    const vouchers = [];
    for (let i = 0; i < ROUNDS; i++) {
      await closeTabs(page);
      ledger.push(await openAndPaint(page, 'ledger', { accountId: cash.id, accountName: cash.name }, '.ledger-table tfoot'));
      await closeTabs(page);
      vouchers.push(await openAndPaint(page, 'vouchers', undefined, '.vouchers tbody tr td.mono'));
    }
    return { ledger_ms: +median(ledger).toFixed(1), vouchers_ms: +median(vouchers).toFixed(1) };
  } finally {
    await browser.close();
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const ratios = Object.fromEntries(Object.keys(small).map((k) => [k.replace(/_ms$/, ''), +(large[k] / Math.max(small[k], 0.01)).toFixed(2)]));
for (const k of Object.keys(small))
  console.log(`${k.replace(/_ms$/, '').padEnd(9)} ${SMALL} bills ${small[k]} ms · ${LARGE} bills ${large[k]} ms · ratio ${ratios[k.replace(/_ms$/, '')]}×`);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ small: SMALL, large: LARGE, rounds: ROUNDS, small_ms: small, large_ms: large, ratios }, null, 2));
