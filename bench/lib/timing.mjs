// What the page benchmarks share: medians, a timed request, a screen painted, and a small and
// a large run reported as ratios.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, launchBrowser, openModule, openSignedIn } from '../../web/e2e/support.mjs';

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const half = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

/** Median ms of `runs` GETs of `pathText` from request to parsed answer; a refusal throws. */
export async function requestMs(server, token, pathText, runs) {
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    const t0 = performance.now();
    const reply = await api(server.url, 'GET', pathText, { token });
    times.push(performance.now() - t0);
    if (reply.status !== 200) throw new Error(`${pathText}: ${reply.status} ${JSON.stringify(reply.body)}`);
  }
  return median(times);
}

/** Median ms from opening module `key` until a row holding `rowText` is painted (at most 5 runs). */
export async function paintedMs(browser, server, token, key, rowText, runs) {
  const times = [];
  for (let run = 0; run < Math.min(runs, 5); run += 1) {
    const page = await browser.context.newPage();
    await openSignedIn(page, { server: server.url, token });
    const t0 = performance.now();
    const panel = await openModule(page, key);
    await panel.getByRole('row').filter({ hasText: rowText }).first().waitFor();
    times.push(performance.now() - t0);
    await page.close();
  }
  return median(times);
}

/**
 * Prints each `keys` figure of the `large` run over the `small` one ("{label} {key}: … ms at
 * {smallRows} rows, … ms at {largeRows}: {ratio}×") and saves {small, large, ratios} to `outFile`.
 */
export function reportRatios({ label, small, large, keys, smallRows, largeRows, outFile }) {
  const result = { small, large, ratios: {} };
  for (const key of keys) {
    const ratio = large[key] / small[key];
    result.ratios[key] = +ratio.toFixed(2);
    console.log(`${label} ${key.replace('_ms', '')}: ${small[key].toFixed(2)} ms at ${smallRows} rows, ${large[key].toFixed(2)} ms at ${largeRows}: ${ratio.toFixed(2)}×`);
  }
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(result, null, 2));
  return result;
}

/**
 * Runs `measure(rows, browser)` at `small` and at `large` rows in one Chromium and reports the
 * `keys` figures as reportRatios does.
 */
export async function browserRatios({ label, measure, small, large, keys, outFile }) {
  const browser = await launchBrowser();
  try {
    const smallRun = await measure(small, browser);
    const largeRun = await measure(large, browser);
    return reportRatios({ label, small: smallRun, large: largeRun, keys, smallRows: small, largeRows: large, outFile });
  } finally {
    await browser.close();
  }
}
