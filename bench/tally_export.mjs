// Benchmark "Tally export": the time the devserver takes to write the Tally file of a period
// of a small and of a large shop of the same run (--seed-sales 500 and 50,000: each bill posts
// one voucher), per voucher; and, in Chromium on the large shop, whether "Create XML" stays
// busy until the file arrives. The per-voucher ratio large/small (goal ≤ 1.5) is printed and
// saved as JSON, never asserted.
/* global document, window, HTMLAnchorElement -- the functions handed to page.evaluate run in the page */
//   node bench/tally_export.mjs
//   QV_BENCH_SMOKE=1 node bench/tally_export.mjs     20 and 80 bills, 2 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_ROUNDS override the sizes.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 80 : 50000));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 2 : 5));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/tally_export.json');

/** One file of every voucher the shop has: milliseconds to the last byte, and its vouchers. */
async function exportOnce(server, token) {
  const started = performance.now();
  const response = await fetch(`${server.url}/api/v1/tally-export?from=2000-01-01&to=2100-12-31&masters=1`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  const text = await response.text();
  const ms = performance.now() - started;
  if (response.status !== 200) throw new Error(`tally-export answered ${response.status}: ${text.slice(0, 200)}`);
  return { ms, vouchers: text.split('<VOUCHER ').length - 1 };
}

/** Presses "Create XML": true when the button is still busy as the file is saved. */
async function busyUntilFile(server, token) {
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await openSignedIn(page, { server: server.url, token });
    const screen = await openModule(page, 'tally-export');
    // The page saves a file by clicking a download link: note the button's state right then.
    await page.evaluate(() => {
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function saved() {
        if (this.download) window.__qvBusyAtSave = document.querySelector('.tally-card .btn-primary')?.disabled ?? null;
        return click.call(this);
      };
    });
    const download = page.waitForEvent('download');
    await screen.getByRole('button', { name: 'Create XML' }).click();
    await download;
    return (await page.evaluate(() => window.__qvBusyAtSave)) === true;
  } finally {
    await browser.close();
  }
}

async function measure(bills, watchButton) {
  const server = await startDevserver({ seed: 'demo', args: ['--seed-sales', String(bills)], startTimeoutMs: 1_800_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    await exportOnce(server, token); // warms the server's caches; not counted
    const runs = [];
    for (let i = 0; i < ROUNDS; i++) runs.push(await exportOnce(server, token));
    const ms = median(runs.map((r) => r.ms));
    const vouchers = runs[0].vouchers;
    return { ms: +ms.toFixed(1), vouchers, per_voucher_us: +((ms * 1000) / Math.max(vouchers, 1)).toFixed(2), busy_until_file: watchButton ? await busyUntilFile(server, token) : null };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL, false);
const large = await measure(LARGE, true);
const ratio = +(large.per_voucher_us / Math.max(small.per_voucher_us, 0.01)).toFixed(2);
printGoal(`tally xml ${small.vouchers} vouchers ${small.ms} ms · ${large.vouchers} vouchers ${large.ms} ms · per voucher ratio ${ratio}× (goal ≤ 1.5)`, ratio <= 1.5);
console.log(`"Create XML" busy until the file arrived: ${large.busy_until_file ? 'yes' : 'NO'}`);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ small: SMALL, large: LARGE, rounds: ROUNDS, small_run: small, large_run: large, per_voucher_ratio: ratio }, null, 2));
