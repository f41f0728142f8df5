// Benchmark "Claims": GET /claims/expiry, the supplier's expired and near-expiry stock that
// "Load expiry stock" reads, against two devservers of the same run, a small and a large shop.
// Each has ITEMS bulk items with their batches (--seed-items) besides the demo shop, and the
// same BILLS one-line bills of the claims' supplier booked through POST /purchases on bulk
// items (each a batch expiring within the window), so that both answers hold the same rows and
// only the shop's size differs. Timed from the request to the parsed answer, the median of
// several runs; the ratio large/small is printed and saved as JSON; the goal (3×) is reported,
// never asserted.
//   node bench/claims.mjs                    500 against 50,000 items, 200 bills each
//   QV_BENCH_SMOKE=1 node bench/claims.mjs   20 against 60 items, 10 bills, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE (items), QV_BENCH_BILLS, QV_BENCH_RUNS override them.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 60 : 50000));
const BILLS = Number(process.env.QV_BENCH_BILLS ?? (smoke ? 10 : 200));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 25));
const PARALLEL = 8;
const GOAL = 3;
const SUPPLIER = 'Mysuru Medico Distributors';
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/claims.json');

const isoDay = (days) => new Date(Date.now() + days * 86_400_000).toISOString().slice(0, 10);

async function must(server, token, method, pathText, body) {
  const answer = await api(server.url, method, pathText, { token, body });
  if (answer.status < 200 || answer.status > 299) throw new Error(`${method} ${pathText}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/** Ids of the bulk items (codes "SI…"), up to `want`. */
async function bulkItems(server, token, want) {
  const ids = [];
  for (let page = 1; ids.length < want; page += 1) {
    const body = await must(server, token, 'GET', `/items?${new URLSearchParams({ search: 'SI0', per_page: '100', page: String(page) })}`);
    const rows = (body.data ?? []).filter((i) => String(i.code ?? '').startsWith('SI'));
    ids.push(...rows.map((i) => i.id));
    if ((body.data ?? []).length < 100) break;
  }
  if (ids.length === 0) throw new Error('no bulk items found');
  return ids.slice(0, want);
}

async function bookBills(server, token, supplier, items) {
  let next = 0;
  const worker = async () => {
    while (next < BILLS) {
      const n = next++;
      await must(server, token, 'POST', '/purchases', {
        supplier_id: supplier,
        invoice_no: `CLB-${n + 1}`,
        invoice_date: isoDay(0),
        received_date: null,
        purchase_order_id: null,
        other_charges: 0,
        paid_amount: 0,
        payment_mode: null,
        notes: null,
        items: [
          {
            item_id: items[n % items.length],
            batch_no: `CLB${n}`,
            expiry_date: isoDay(20 + (n % 60)),
            mfg_date: null,
            quantity: 1 + (n % 20),
            free_qty: 0,
            purchase_rate: 10 + (n % 50),
            mrp: 0,
            sale_rate: 0,
            discount_percent: 0,
            gst_rate: 12,
          },
        ],
      });
    }
  };
  await Promise.all(Array.from({ length: PARALLEL }, worker));
}

async function measure(items) {
  const server = await startDevserver({ args: ['--seed-items', String(items)], startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const supplier = (await must(server, token, 'GET', `/suppliers?search=${encodeURIComponent(SUPPLIER)}`)).data?.[0]?.id;
    if (!supplier) throw new Error(`no supplier ${SUPPLIER} in the seed`);
    await bookBills(server, token, supplier, await bulkItems(server, token, Math.min(items, BILLS)));
    const query = `/claims/expiry?supplier_id=${supplier}&days=90`;
    const rows = (await must(server, token, 'GET', query)).data ?? [];
    const times = [];
    for (let i = 0; i < RUNS; i += 1) {
      const started = performance.now();
      const answer = await api(server.url, 'GET', query, { token });
      times.push(performance.now() - started);
      if (answer.status !== 200) throw new Error(`${query}: ${answer.status} ${JSON.stringify(answer.body)}`);
    }
    return { items, bills: BILLS, rows: rows.length, expiry_ms: median(times) };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
if (small.rows !== large.rows) throw new Error(`the two shops answer ${small.rows} and ${large.rows} rows`);
const ratio = large.expiry_ms / small.expiry_ms;
const result = { goal: GOAL, runs: RUNS, small, large, ratios: { expiry_ms: +ratio.toFixed(2) } };
printGoal(
  `claims expiry: ${small.expiry_ms.toFixed(2)} ms at ${SMALL} items, ${large.expiry_ms.toFixed(2)} ms at ${LARGE} items ` +
    `(${small.rows} rows each): ${ratio.toFixed(2)}× (goal ≤ ${GOAL}×)`,
  ratio <= GOAL,
);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2) + '\n');
