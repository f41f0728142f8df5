// Benchmark "Stock views": GET /inventory/stock for each of its six filters and
// GET /inventory/expiry, against two devservers of the same run seeded with a small and a
// large shop (--seed-items 500 and 50,000, each item with one to three batches, and
// --seed-sales for sale movements). Each case is the median of several requests from this
// process; ratios large/small are printed and saved as JSON; the goal (3×) is reported,
// never asserted.
//   node bench/inventory-views.mjs
//   QV_BENCH_SMOKE=1 node bench/inventory-views.mjs      50 and 200 items, 3 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_SALES / QV_BENCH_ROUNDS override the sizes.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const SALES = (items) => Number(process.env.QV_BENCH_SALES ?? Math.ceil(items / (smoke ? 20 : 2)));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 3 : 15));
const GOAL = 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/inventory_views.json');

const CASES = {
  ...Object.fromEntries(
    ['all', 'low', 'out', 'near_expiry', 'expired', 'dead'].map((f) => [`stock_${f}`, `/inventory/stock?filter=${f}&page=1&per_page=50`]),
  ),
  expiry_all: '/inventory/expiry',
  expiry_days_30: '/inventory/expiry?bucket=days_30',
};

async function measure(items) {
  const server = await startDevserver({
    seed: 'demo',
    args: ['--seed-items', String(items), '--seed-sales', String(SALES(items))],
    startTimeoutMs: 600_000,
  });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const get = async (address) => {
      const started = performance.now();
      const response = await fetch(`${server.url}/api/v1${address}`, { headers: { Authorization: `Bearer ${token}` } });
      const body = await response.json();
      const took = performance.now() - started;
      if (response.status !== 200 || !body.data) throw new Error(`${address}: ${response.status}`);
      return took;
    };
    const out = {};
    for (const [name, address] of Object.entries(CASES)) {
      await get(address); // warm the statement cache
      const times = [];
      for (let i = 0; i < ROUNDS; i++) times.push(await get(address));
      out[name] = +median(times).toFixed(2);
    }
    return out;
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const ratios = Object.fromEntries(Object.keys(CASES).map((k) => [k, +(large[k] / Math.max(small[k], 0.01)).toFixed(2)]));
for (const k of Object.keys(CASES))
  printGoal(`${k.padEnd(17)} ${SMALL} items ${small[k]} ms · ${LARGE} items ${large[k]} ms · ratio ${ratios[k]}× (goal ≤ ${GOAL}×)`, ratios[k] <= GOAL);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ small: SMALL, large: LARGE, rounds: ROUNDS, goal: GOAL, small_ms: small, large_ms: large, ratios }, null, 2));
