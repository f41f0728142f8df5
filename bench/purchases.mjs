// Benchmark "Purchases": the reads of the purchase history and the reorder suggestions, against
// two devservers of the same run, a small and a large shop. Each has ITEMS bulk items
// (--seed-items) besides the demo shop, and BILLS one-line supplier bills booked through
// POST /purchases (no seed flag makes them). REORDER of the bulk items get a reorder level above
// their stock on both sides, so that both suggestion lists hold the same rows and only the
// shop's size differs. Measured on each: the first page of the month as F7 opens it, a search by
// an entry number, and GET /purchase-orders/suggestions; each the median of several runs, timed
// from the request to the parsed answer. Ratios large/small are printed and saved as JSON; the
// goal (3×) is reported, never asserted.
//   node bench/purchases.mjs                    500 against 50,000 items and bills
//   QV_BENCH_SMOKE=1 node bench/purchases.mjs   20 against 60, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE (items and bills), QV_BENCH_LARGE_BILLS (bills alone),
//   QV_BENCH_RUNS override the sizes and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { requestMs } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 60 : 50000));
const LARGE_BILLS = Number(process.env.QV_BENCH_LARGE_BILLS ?? LARGE);
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 25));
const REORDER = smoke ? 5 : 20;
const PARALLEL = 8;
const GOAL = 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/purchases.json');

const today = () => new Date().toISOString().slice(0, 10);

async function must(server, token, method, pathText, body) {
  const answer = await api(server.url, method, pathText, { token, body });
  if (answer.status < 200 || answer.status > 299) throw new Error(`${method} ${pathText}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/** The month's first page as the history asks for it (25 rows, newest invoice first). */
function listQuery(extra = {}) {
  const to = today();
  const params = new URLSearchParams({ page: '1', per_page: '25', sort: 'invoice_date', dir: 'desc', from: `${to.slice(0, 8)}01`, to, ...extra });
  return `/purchases?${params}`;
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

/** Books `count` one-line bills, PARALLEL at a time, over the given items and suppliers. */
async function bookBills(server, token, count, items, suppliers) {
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const n = next++;
      await must(server, token, 'POST', '/purchases', {
        supplier_id: suppliers[n % suppliers.length],
        invoice_no: `BB-${n + 1}`,
        invoice_date: today(),
        received_date: null,
        purchase_order_id: null,
        other_charges: 0,
        paid_amount: 0,
        payment_mode: null,
        notes: null,
        items: [
          {
            item_id: items[n % items.length],
            batch_no: `BB${n % 997}`,
            expiry_date: null,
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

async function measure(items, bills) {
  const server = await startDevserver({ args: ['--seed-items', String(items)], startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const itemIds = await bulkItems(server, token, Math.max(REORDER, Math.min(items, 200)));
    const suppliers = ((await must(server, token, 'GET', '/suppliers?per_page=100')).data ?? []).map((s) => s.id);
    if (suppliers.length === 0) throw new Error('no suppliers in the seed');
    for (const id of itemIds.slice(0, REORDER)) {
      const item = (await must(server, token, 'GET', `/items/${id}`)).data;
      await must(server, token, 'PUT', `/items/${id}`, { ...item, reorder_level: 100000, max_stock: 0 });
    }
    const booking = performance.now();
    await bookBills(server, token, bills, itemIds, suppliers);
    const bookedIn = performance.now() - booking;

    const first = (await must(server, token, 'GET', listQuery())).data ?? [];
    const entryNo = first[Math.floor(first.length / 2)]?.entry_no;
    if (!entryNo) throw new Error('no entry number on the first page');
    const suggested = (await must(server, token, 'GET', '/purchase-orders/suggestions')).data ?? [];
    return {
      items,
      bills,
      booking_s: +(bookedIn / 1000).toFixed(1),
      suggestion_rows: suggested.length,
      list_ms: await requestMs(server, token, listQuery(), RUNS),
      search_ms: await requestMs(server, token, listQuery({ search: entryNo }), RUNS),
      suggestions_ms: await requestMs(server, token, '/purchase-orders/suggestions', RUNS),
    };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL, SMALL);
const large = await measure(LARGE, LARGE_BILLS);
const result = { goal: GOAL, runs: RUNS, small, large, ratios: {} };
for (const key of ['list_ms', 'search_ms', 'suggestions_ms']) {
  const ratio = large[key] / small[key];
  result.ratios[key] = +ratio.toFixed(2);
  printGoal(
    `purchases ${key.replace('_ms', '')}: ${small[key].toFixed(2)} ms at ${SMALL} items and bills, ` +
      `${large[key].toFixed(2)} ms at ${LARGE} items and ${LARGE_BILLS} bills: ${ratio.toFixed(2)}× (goal ≤ ${GOAL}×)`,
    ratio <= GOAL,
  );
}
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2) + '\n');
