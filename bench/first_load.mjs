// Benchmark "First load": the built page (dist-web, or QV_WEB_ROOT) opened in Chromium
// against a devserver with the demo shop, nobody signed in. Records every script the page
// fetches until the password field is usable and the network is idle, and prints their
// bytes raw, gzip (level 9) and brotli (quality 11), with the ratio of the gzip bytes to the
// budget of 150 KB (goal ≤ 1). Bytes are the figure here, not times; the load time is shown
// beside them. Saved as JSON; the goal is reported, never asserted.
//   node bench/first_load.mjs
//   QV_BENCH_SMOKE=1 node bench/first_load.mjs      one load (the full run takes three)
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { launchBrowser, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const LOADS = Number(process.env.QV_BENCH_LOADS ?? (smoke ? 1 : 3));
const BUDGET = 150_000;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/first_load.json');

/** One load without the browser's cache: the scripts fetched until the password field is usable. */
async function oneLoad(browser, url) {
  const page = await browser.context.newPage();
  try {
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    const scripts = new Map();
    page.on('response', (response) => {
      const request = response.request();
      if (request.resourceType() !== 'script' && !/\.m?js(\?|$)/.test(request.url())) return;
      scripts.set(request.url(), response.body().catch(() => Buffer.alloc(0)));
    });
    const started = Date.now();
    await page.goto(url);
    const password = page.getByLabel(/^Password/);
    await password.waitFor();
    await page.waitForFunction(() => {
      const field = [...document.querySelectorAll('input[type=password]')][0];
      return !!field && !field.disabled && !field.readOnly;
    });
    const usableMs = Date.now() - started;
    await page.waitForLoadState('networkidle');
    const files = [];
    for (const [address, body] of scripts) {
      const bytes = await body;
      files.push({
        file: new URL(address).pathname.split('/').pop(),
        raw: bytes.length,
        gzip: gzipSync(bytes, { level: 9 }).length,
        brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
      });
    }
    return { usableMs, files };
  } finally {
    await page.close();
  }
}

async function main() {
  const server = await startDevserver();
  const browser = await launchBrowser();
  try {
    const loads = [];
    for (let i = 0; i < LOADS; i += 1) loads.push(await oneLoad(browser, server.url + '/'));
    const { files } = loads[loads.length - 1];
    const sum = (key) => files.reduce((total, f) => total + f[key], 0);
    const report = {
      scripts: files,
      raw: sum('raw'),
      gzip: sum('gzip'),
      brotli: sum('brotli'),
      budget_gzip: BUDGET,
      ratio: +(sum('gzip') / BUDGET).toFixed(3),
      password_usable_ms: median(loads.map((l) => l.usableMs)),
    };
    report.met = report.ratio <= 1;
    for (const f of files) console.log(`  ${f.file.padEnd(40)} raw ${f.raw}  gzip ${f.gzip}  brotli ${f.brotli}`);
    printGoal(
      `first load until the password field is usable: ${files.length} scripts, raw ${report.raw} B, gzip ${report.gzip} B, ` +
        `brotli ${report.brotli} B → ${report.ratio}× the ${BUDGET} B gzip budget (goal ≤ 1), usable after ` +
        `${report.password_usable_ms} ms`,
      report.met,
    );
    mkdirSync(path.dirname(outFile), { recursive: true });
    writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  } finally {
    await browser.close();
    await server.stop();
  }
}

await main();
