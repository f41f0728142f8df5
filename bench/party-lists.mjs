// Benchmark "Party lists": the customer list with its balances and the payment trace against
// two devservers of the same run, seeded with a small and a large shop (--seed-parties 500 and
// 50,000: each customer with one receipt settled like an entered one). Measures, on both, the
// median of:
//   - GET /customers pages of 25 (each row's balance is its statement's closing);
//   - GET /query/payments/received over the last 28 days (500 rows at most, count and total
//     over all) and the same filtered by an amount.
// Ratios large/small are printed and saved as JSON; the goal (at most 3x) is reported, never
// asserted.
//   node bench/party-lists.mjs
//   QV_BENCH_SMOKE=1 node bench/party-lists.mjs      20 and 80 parties, 2 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_ROUNDS override the sizes and the rounds.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 80 : 50000));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 2 : 9));
const GOAL = 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/party_lists.json');

const ms = (x) => +x.toFixed(2);

async function timed(fn) {
  const start = performance.now();
  const out = await fn();
  return { out, ms: performance.now() - start };
}

function isoDaysBack(days) {
  const d = new Date(Date.now() - days * 86_400_000);
  return d.toISOString().slice(0, 10);
}

async function measure(parties) {
  const server = await startDevserver({ seed: 'demo', args: ['--seed-parties', String(parties)], startTimeoutMs: 1_800_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const get = async (p) => {
      const r = await api(server.url, 'GET', p, { token });
      if (r.status !== 200) throw new Error(`${p}: ${r.status} ${JSON.stringify(r.body)}`);
      return r;
    };
    await get('/customers?per_page=25'); // warm the connection and caches
    const pages = [];
    const trace = [];
    const filtered = [];
    const period = `from=${isoDaysBack(30)}&to=${isoDaysBack(-1)}`;
    for (let round = 0; round < ROUNDS; round++) {
      const page = 1 + (round % Math.max(1, Math.floor(parties / 25)));
      const listed = await timed(() => get(`/customers?per_page=25&page=${page}`));
      if (!listed.out.body.data.every((row) => typeof row.balance === 'number')) throw new Error('a row without its balance');
      pages.push(listed.ms);
      trace.push((await timed(() => get(`/query/payments/received?${period}`))).ms);
      filtered.push((await timed(() => get(`/query/payments/received?${period}&amount=${100 + (round % 20)}`))).ms);
    }
    return { parties, customers_ms: ms(median(pages)), trace_ms: ms(median(trace)), trace_amount_ms: ms(median(filtered)) };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const ratios = {
  customers: +(large.customers_ms / small.customers_ms).toFixed(2),
  trace: +(large.trace_ms / small.trace_ms).toFixed(2),
  trace_amount: +(large.trace_amount_ms / small.trace_amount_ms).toFixed(2),
};
const met = Object.values(ratios).every((r) => r <= GOAL);
const result = { small, large, ratios, goal: `at most ${GOAL}x`, met, smoke };
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2));
printGoal(`customers page: ${small.customers_ms} ms (${SMALL}) vs ${large.customers_ms} ms (${LARGE}) = ${ratios.customers}x (goal ≤ ${GOAL}x)`, ratios.customers <= GOAL);
printGoal(`payments received: ${small.trace_ms} ms vs ${large.trace_ms} ms = ${ratios.trace}x (goal ≤ ${GOAL}x)`, ratios.trace <= GOAL);
printGoal(`payments received by amount: ${small.trace_amount_ms} ms vs ${large.trace_amount_ms} ms = ${ratios.trace_amount}x (goal ≤ ${GOAL}x)`, ratios.trace_amount <= GOAL);
