// Benchmark "Item master list": the list the item master reads, GET /items with the
// catalogue merged (with_catalog=1), against two devservers of the same run seeded with a
// small and a large shop (500 and 50,000 made-up items). For each: the first page, a page
// deep in the list, a search and a sort by MRP (descending), each the median of several
// requests from this process. Ratios large/small are printed and saved as JSON; the goal
// (1.5×) is reported, never asserted.
//   node bench/item_master.mjs
//   QV_BENCH_SMOKE=1 node bench/item_master.mjs      50 and 200 items, 3 rounds
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_ROUNDS override the sizes and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 3 : 25));
const GOAL = 1.5;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/item_master.json');

// The same requests on both shops: made-up names share their stems whatever the size.
const CASES = {
  first_page: '/items?with_catalog=1&page=1&per_page=25',
  deep_page: '/items?with_catalog=1&page=8&per_page=25',
  search: '/items?with_catalog=1&page=1&per_page=25&search=calv',
  sort_mrp: '/items?with_catalog=1&page=1&per_page=25&sort=mrp&dir=desc',
};

async function measure(items) {
  const server = await startDevserver({ seed: 'demo', args: ['--seed-items', String(items)], startTimeoutMs: 240_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const get = async (address) => {
      const started = performance.now();
      const response = await fetch(`${server.url}/api/v1${address}`, { headers: { Authorization: `Bearer ${token}` } });
      const body = await response.json();
      const took = performance.now() - started;
      if (response.status !== 200 || !Array.isArray(body.data)) throw new Error(`${address}: ${response.status}`);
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
  printGoal(`${k.padEnd(11)} ${SMALL} items ${small[k]} ms · ${LARGE} items ${large[k]} ms · ratio ${ratios[k]}× (goal ≤ ${GOAL}×)`, ratios[k] <= GOAL);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ small: SMALL, large: LARGE, rounds: ROUNDS, goal: GOAL, small_ms: small, large_ms: large, ratios }, null, 2));
