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
import path from 'node:path';
import { apiSignIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { browserRatios, paintedMs, requestMs } from './lib/timing.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 15));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/console_catalog.json');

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

async function measure(count, browser) {
  const server = await startDevserver({ seed: 'console' });
  try {
    fill(server.dataDir, count);
    const token = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
    const list = (extra) => `/admin/catalog/items?${new URLSearchParams({ page: '1', per_page: '50', ...extra })}`;
    return {
      rows: count,
      stats_ms: await requestMs(server, token, '/admin/catalog/stats', RUNS),
      first_page_ms: await requestMs(server, token, list({}), RUNS),
      pending_ms: await requestMs(server, token, list({ status: 'pending' }), RUNS),
      search_ms: await requestMs(server, token, list({ search: 'Medicine 0001' }), RUNS),
      painted_ms: await paintedMs(browser, server, token, 'sa-catalog', 'Bench Medicine', RUNS),
    };
  } finally {
    await server.stop();
  }
}

await browserRatios({
  label: 'console catalogue',
  measure,
  small: SMALL,
  large: LARGE,
  keys: ['stats_ms', 'first_page_ms', 'pending_ms', 'search_ms', 'painted_ms'],
  outFile,
});
