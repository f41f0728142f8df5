// Benchmark "Audit Logs": the screen's requests against two devservers of the same run whose
// audit log holds 500 and 50,000 rows (written straight into the data file). For each: the
// first page as the screen opens it, an event filter and the last page, timed from the request
// to the parsed answer, and the screen opened in Chromium until its rows are painted; medians
// of several runs. Ratios large/small are printed and saved as JSON, never asserted.
//   node bench/audit_logs.mjs
//   QV_BENCH_SMOKE=1 node bench/audit_logs.mjs      50 and 200 rows, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_RUNS override the sizes and the count.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { browserRatios, paintedMs, requestMs } from './lib/timing.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 15));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/audit_logs.json');

function fill(dataDir, count) {
  const sql = `PRAGMA busy_timeout = 30000;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${Number(count)})
INSERT INTO audit_logs(company_id, user_id, event, auditable_type, auditable_id, description, ip, old_values, new_values, day, created_at)
SELECT 1, 1, CASE i % 3 WHEN 0 THEN 'created' WHEN 1 THEN 'updated' ELSE 'deleted' END, 'App\\Models\\Sale', i,
  'Bill ' || i || ' changed', '192.168.1.' || (i % 250), '{"qty":1}', '{"qty":2}', date('now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
FROM n;`;
  execFileSync('sqlite3', [path.join(dataDir, 'devserver.sqlite3')], { input: sql });
}

async function measure(count, browser) {
  const server = await startDevserver();
  try {
    fill(server.dataDir, count);
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const today = new Date().toISOString().slice(0, 10);
    const base = { page: '1', per_page: '50', dir: 'asc', from: `${today.slice(0, 8)}01`, to: today };
    const first = await api(server.url, 'GET', `/audit-logs?${new URLSearchParams(base)}`, { token });
    const last = String(first.body.last_page);
    const timed = (pathText) => requestMs(server, token, pathText, RUNS);
    return {
      rows: count,
      first_page_ms: await timed(`/audit-logs?${new URLSearchParams(base)}`),
      filter_ms: await timed(`/audit-logs?${new URLSearchParams({ ...base, event: 'deleted' })}`),
      last_page_ms: await timed(`/audit-logs?${new URLSearchParams({ ...base, page: last })}`),
      painted_ms: await paintedMs(browser, server, token, 'audit-logs', 'Bill ', RUNS),
    };
  } finally {
    await server.stop();
  }
}

await browserRatios({
  label: 'audit logs',
  measure,
  small: SMALL,
  large: LARGE,
  keys: ['first_page_ms', 'filter_ms', 'last_page_ms', 'painted_ms'],
  outFile,
});
