// Benchmark "Master Catalogue" in the console: the screen's requests against two devservers of
// the same run (--seed console) whose catalogue holds 500 and 50,000 medicines (written
// straight into the data file; a tenth pending, a tenth rejected). For each: the counts, the
// first page as the screen opens it, the pending filter and a name search, timed from the
// request to the parsed answer, and the screen opened in Chromium until its rows are painted;
// medians of several runs. Ratios large/small are printed and saved as JSON, never asserted.
//   node bench/console_catalog.mjs
//   QV_BENCH_SMOKE=1 node bench/console_catalog.mjs      50 and 200 rows, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_RUNS override the sizes and the count.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, launchBrowser, openModule, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 15));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/console_catalog.json');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function fill(dataDir, count) {
  const sql = `PRAGMA busy_timeout = 30000;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${Number(count)})
INSERT INTO catalog_rows(kind, name, body, status, source, created_at)
SELECT 'item', 'Bench Medicine ' || printf('%06d', i),
  json_object('manufacturer_name', 'Bench Labs ' || (i % 40), 'pack_size', '10', 'composition', 'Paracetamol ' || (i % 9) || '00 mg', 'mrp', 10 + i % 500, 'gst_rate', 12),
  CASE i % 10 WHEN 0 THEN 'pending' WHEN 1 THEN 'rejected' ELSE 'approved' END, 'catalog', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
FROM n;`;
  execFileSync('sqlite3', [path.join(dataDir, 'devserver.sqlite3')], { input: sql });
}

async function timed(server, token, pathText) {
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const started = performance.now();
    const answer = await api(server.url, 'GET', pathText, { token });
    times.push(performance.now() - started);
    if (answer.status !== 200) throw new Error(`${pathText}: ${answer.status} ${JSON.stringify(answer.body)}`);
  }
  return median(times);
}

async function painted(browser, server, token) {
  const times = [];
  for (let i = 0; i < Math.min(RUNS, 5); i += 1) {
    const page = await browser.context.newPage();
    await openSignedIn(page, { server: server.url, token });
    const started = performance.now();
    const panel = await openModule(page, 'sa-catalog');
    await panel.getByRole('row').filter({ hasText: 'Bench Medicine' }).first().waitFor();
    times.push(performance.now() - started);
    await page.close();
  }
  return median(times);
}

async function measure(count, browser) {
  const server = await startDevserver({ seed: 'console' });
  try {
    fill(server.dataDir, count);
    const token = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
    const list = (extra) => `/admin/catalog/items?${new URLSearchParams({ page: '1', per_page: '50', ...extra })}`;
    return {
      rows: count,
      stats_ms: await timed(server, token, '/admin/catalog/stats'),
      first_page_ms: await timed(server, token, list({})),
      pending_ms: await timed(server, token, list({ status: 'pending' })),
      search_ms: await timed(server, token, list({ search: 'Medicine 0001' })),
      painted_ms: await painted(browser, server, token),
    };
  } finally {
    await server.stop();
  }
}

const browser = await launchBrowser();
try {
  const small = await measure(SMALL, browser);
  const large = await measure(LARGE, browser);
  const result = { small, large, ratios: {} };
  for (const key of ['stats_ms', 'first_page_ms', 'pending_ms', 'search_ms', 'painted_ms']) {
    const ratio = large[key] / small[key];
    result.ratios[key] = +ratio.toFixed(2);
    console.log(`console catalogue ${key.replace('_ms', '')}: ${small[key].toFixed(2)} ms at ${SMALL} rows, ${large[key].toFixed(2)} ms at ${LARGE}: ${ratio.toFixed(2)}×`);
  }
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(result, null, 2));
} finally {
  await browser.close();
}
