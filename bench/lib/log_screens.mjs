// What the log-screen benchmarks share: medians, a timed request and a screen painted.
import { api, openModule, openSignedIn } from '../../web/e2e/support.mjs';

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
