// Benchmark console "Logs": the platform-wide audit requests against two devservers of the
// same run (console seed) whose audit log holds 500 and 50,000 rows, a tenth of them platform
// entries and the rest spread over the shops (written straight into the data file). For each:
// the platform tab's first page, the all-shops tab's first page, one company with an exact
// event, and the last page, from request to parsed answer; and the Logs screen opened in
// Chromium until its first row is painted. The backup half: a `database` platform backup
// (POST /admin/backups, answered when finished) of a console shop with 50,000 made-up items
// more (--seed-items) against one without. Medians; ratios large/small printed and saved as
// JSON, never asserted.
//   node bench/console_logs.mjs
//   QV_BENCH_SMOKE=1 node bench/console_logs.mjs      50 and 200 rows, 3 runs; 200 items, 1 backup
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_RUNS override the sizes and the count;
//   QV_BENCH_BACKUP_ITEMS the items of the large backup.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { api, apiSignIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { browserRatios, median, paintedMs, reportRatios, requestMs } from './lib/timing.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 15));
const BACKUP_ITEMS = Number(process.env.QV_BENCH_BACKUP_ITEMS ?? (smoke ? 200 : 50000));
const BACKUP_RUNS = smoke ? 1 : 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/console_logs.json');
const backupOutFile = outFile.replace(/\.json$/, '') + '_backup.json';
const OWNER = 'owner@quillmere.test';

// Every tenth row is the platform's own (company 0); the others belong to companies 1 to 5.
function seedRows(dataDir, count) {
  const sql = `PRAGMA busy_timeout = 30000;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${Number(count)})
INSERT INTO audit_logs(company_id, user_id, event, auditable_type, auditable_id, description, ip, new_values, day, created_at)
SELECT CASE WHEN i % 10 = 0 THEN 0 ELSE 1 + i % 5 END, 1,
  CASE i % 4 WHEN 0 THEN 'created' WHEN 1 THEN 'updated' WHEN 2 THEN 'impersonation' ELSE 'company_suspended' END,
  'App\\Models\\Company', i, 'Console entry ' || i, '10.0.0.' || (i % 250), '{"n":' || i || '}', date('now'),
  strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
FROM n;`;
  execFileSync('sqlite3', [path.join(dataDir, 'devserver.sqlite3')], { input: sql });
}

async function measure(count, browser) {
  const server = await startDevserver({ seed: 'console' });
  try {
    seedRows(server.dataDir, count);
    const token = await apiSignIn(server.url, OWNER, server.password);
    const page = { page: '1', per_page: '50' };
    const audit = (query) => requestMs(server, token, `/admin/audit-logs?${new URLSearchParams(query)}`, RUNS);
    const first = await api(server.url, 'GET', `/admin/audit-logs?${new URLSearchParams(page)}`, { token });
    return {
      rows: count,
      platform_ms: await audit({ ...page, platform: '1' }),
      all_ms: await audit(page),
      company_event_ms: await audit({ ...page, company_id: '2', event: 'impersonation' }),
      last_page_ms: await audit({ ...page, page: String(first.body.last_page) }),
      painted_ms: await paintedMs(browser, server, token, 'sa-logs', 'Console entry', RUNS),
    };
  } finally {
    await server.stop();
  }
}

// Median ms of a `database` platform backup of a console shop with `items` made-up items more.
async function backupMs(items) {
  const args = items > 0 ? ['--seed-items', String(items)] : [];
  const server = await startDevserver({ seed: 'console', args, startTimeoutMs: 1_800_000 });
  try {
    const token = await apiSignIn(server.url, OWNER, server.password);
    const times = [];
    for (let run = 0; run < BACKUP_RUNS; run += 1) {
      const t0 = performance.now();
      const reply = await api(server.url, 'POST', '/admin/backups', { token, body: { type: 'database' } });
      times.push(performance.now() - t0);
      if (reply.status !== 201 || reply.body?.data?.status !== 'done') throw new Error(`backup: ${reply.status} ${JSON.stringify(reply.body)}`);
    }
    return { backup_ms: median(times) };
  } finally {
    await server.stop();
  }
}

await browserRatios({
  label: 'console logs',
  measure,
  small: SMALL,
  large: LARGE,
  keys: ['platform_ms', 'all_ms', 'company_event_ms', 'last_page_ms', 'painted_ms'],
  outFile,
});

reportRatios({
  label: 'console backup (extra items)',
  small: await backupMs(0),
  large: await backupMs(BACKUP_ITEMS),
  keys: ['backup_ms'],
  smallRows: 0,
  largeRows: BACKUP_ITEMS,
  outFile: backupOutFile,
});
