// Benchmark "Reports": the dashboard and the day's sales register against two devservers of the
// same run seeded with a small and a large history (500 and 50,000 bills booked through the
// counter's path, --seed-sales, spread over 90 days). Each the median of several runs, timed
// from the request to the parsed answer. Ratios large/small are printed and saved as JSON; the
// goal (3×) is reported, never asserted.
//   node bench/reports.mjs
//   QV_BENCH_SMOKE=1 node bench/reports.mjs      20 and 100 bills, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_RUNS override the sizes and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { requestMs } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 100 : 50000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 25));
const GOAL = 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/reports.json');

async function measure(count) {
  const server = await startDevserver({ args: ['--seed-sales', String(count)], startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const dashboard = await api(server.url, 'GET', '/dashboard', { token });
    // The shop's day as the server counts it: the last point of the trend.
    const day = dashboard.body.data.sales_trend.at(-1).date;
    const register = `/reports/sales-register?from=${day}&to=${day}`;
    const rows = (await api(server.url, 'GET', register, { token })).body.data.rows.length;
    return {
      bills: count,
      register_rows: rows,
      dashboard_ms: await requestMs(server, token, '/dashboard', RUNS),
      sales_register_ms: await requestMs(server, token, register, RUNS),
    };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const result = { goal: GOAL, small, large, ratios: {} };
for (const key of ['dashboard_ms', 'sales_register_ms']) {
  const ratio = large[key] / small[key];
  result.ratios[key] = +ratio.toFixed(2);
  printGoal(
    `reports ${key.replace('_ms', '')}: ${small[key].toFixed(2)} ms at ${SMALL} bills, ${large[key].toFixed(2)} ms at ${LARGE}: ` +
      `${ratio.toFixed(2)}× (goal ≤ ${GOAL}×)`,
    ratio <= GOAL,
  );
}
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2));
