// Benchmark "Item query and transfers": the devserver's answers that grow with the shop, on
// two devservers of the same run seeded with a small and a large shop (500 and 50,000 made-up
// items). Measures on both:
//   - GET /query/products by letter (the first 200 names of the letter with their stock),
//     median over the letters;
//   - a dispatch of a 300-line transfer from Main Branch to Camp Branch, every line left on
//     automatic batch choice (earliest expiry first, split where a batch falls short).
// Ratios large/small are printed and saved as JSON; the goal (at most 3x) is reported, never
// asserted.
//   node bench/item-query.mjs
//   QV_BENCH_SMOKE=1 node bench/item-query.mjs      50 and 200 items, 3 letters, 20 lines
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const LETTERS = smoke ? ['C', 'M', 'S'] : [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'];
const LINES = smoke ? 20 : 300;
const GOAL = 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/item_query.json');

const ms = (x) => +x.toFixed(2);

async function timed(fn) {
  const start = performance.now();
  const out = await fn();
  return { ms: performance.now() - start, out };
}

async function measure(items) {
  const server = await startDevserver({ args: ['--seed-items', String(items)], startTimeoutMs: 300_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const call = (method, p, body) => api(server.url, method, p, { token, body });
    await call('GET', '/query/products?letter=A&per_page=200'); // warm the connection and caches
    const letters = [];
    for (const letter of LETTERS) {
      const r = await timed(() => call('GET', `/query/products?letter=${letter}&per_page=200`));
      if (r.out.status !== 200) throw new Error(`products ${letter}: ${r.out.status}`);
      letters.push(r.ms);
    }

    // The same made-up items in both shops: the first LINES with stock in Main Branch.
    const branches = (await call('GET', '/branches')).body.data;
    const main = branches.find((b) => b.name === 'Main Branch').id;
    const camp = branches.find((b) => b.name === 'Camp Branch').id;
    const lines = [];
    for (let page = 1; lines.length < LINES; page += 1) {
      const listed = await call('GET', `/items?per_page=200&sort=id&page=${page}`);
      const rows = listed.body.data ?? [];
      if (rows.length === 0) break;
      for (const item of rows)
        if (/^SI\d+$/.test(item.code ?? '') && Number(item.stock) >= 2 && lines.length < LINES)
          lines.push({ item_id: item.id, batch_id: null, quantity: Math.min(Number(item.stock), 2 + (lines.length % 5)) });
    }
    if (lines.length < LINES) throw new Error(`only ${lines.length} made-up items with stock`);
    const made = await call('POST', '/transfers', { from_branch_id: main, to_branch_id: camp, submit: true, items: lines });
    if (made.status !== 201) throw new Error(`transfer: ${made.status} ${JSON.stringify(made.body)}`);
    const id = made.body.data.id;
    await call('POST', `/transfers/${id}/approve`, { items: [] });
    const dispatch = await timed(() => call('POST', `/transfers/${id}/dispatch`, { vehicle_no: null }));
    if (dispatch.out.status !== 200) throw new Error(`dispatch: ${dispatch.out.status} ${JSON.stringify(dispatch.out.body)}`);
    return { items, products_ms: ms(median(letters)), dispatch_ms: ms(dispatch.ms), lines: LINES };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const ratios = {
  products: +(large.products_ms / small.products_ms).toFixed(2),
  dispatch: +(large.dispatch_ms / small.dispatch_ms).toFixed(2),
};
const result = { small, large, ratios, goal: `at most ${GOAL}x`, met: ratios.products <= GOAL && ratios.dispatch <= GOAL, smoke };
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2));
printGoal(`item query: products by letter ${small.products_ms} ms (${SMALL} items) vs ${large.products_ms} ms (${LARGE}) = ${ratios.products}x (goal ≤ ${GOAL}x)`, ratios.products <= GOAL);
printGoal(`transfers: ${LINES}-line dispatch ${small.dispatch_ms} ms vs ${large.dispatch_ms} ms = ${ratios.dispatch}x (goal ≤ ${GOAL}x)`, ratios.dispatch <= GOAL);
