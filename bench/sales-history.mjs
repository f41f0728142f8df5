// Benchmark "Sales history": the requests the sales history makes, against two devservers of the
// same run seeded with a small and a large history (500 and 50,000 bills booked through the
// counter's path, --seed-sales). For each: the first page of the month as the screen opens it,
// a search by a bill number, and the turn to the next page; each the median of several runs,
// timed from the request to the parsed answer. Ratios large/small are printed and saved as
// JSON; the goal (1.5×) is reported, never asserted.
//   node bench/sales-history.mjs
//   QV_BENCH_SMOKE=1 node bench/sales-history.mjs      20 and 100 bills, 3 runs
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
const GOAL = 1.5;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/sales_history.json');

/** The month's first page as the screen asks for it (25 rows, `dir` asc without a sort). */
function listQuery(extra = {}) {
  const today = new Date().toISOString().slice(0, 10);
  const params = new URLSearchParams({ page: '1', per_page: '25', dir: 'asc', from: `${today.slice(0, 8)}01`, to: today, ...extra });
  return `/sales?${params}`;
}

async function measure(count) {
  const server = await startDevserver({ args: ['--seed-sales', String(count)], startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const first = await api(server.url, 'GET', listQuery(), { token });
    const billNo = first.body.data.find((s) => s.bill_no)?.bill_no;
    if (!billNo) throw new Error('no bill number on the first page');
    return {
      bills: count,
      month_rows: first.body.total,
      list_ms: await requestMs(server, token, listQuery(), RUNS),
      search_ms: await requestMs(server, token, listQuery({ search: billNo }), RUNS),
      page_turn_ms: await requestMs(server, token, listQuery({ page: '2' }), RUNS),
    };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const result = { goal: GOAL, small, large, ratios: {} };
for (const key of ['list_ms', 'search_ms', 'page_turn_ms']) {
  const ratio = large[key] / small[key];
  result.ratios[key] = +ratio.toFixed(2);
  printGoal(
    `sales history ${key.replace('_ms', '')}: ${small[key].toFixed(2)} ms at ${SMALL} bills, ${large[key].toFixed(2)} ms at ${LARGE}: ` +
      `${ratio.toFixed(2)}× (goal ≤ ${GOAL}×)`,
    ratio <= GOAL,
  );
}
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2));
