// Benchmark "Cash scroll and day close": against devservers of the same run,
//   - a shift of many bills against one of few (5,000 and 50): GET /shifts/{id}/bills, the
//     page's quick-filter counts over the answer, and GET /shifts/{id}/details (one refetch of
//     the scroll is the bills read again);
//   - GET /day-close of today for a shop with --seed-sales 50,000 against one with 500.
// Each case is the median of several requests from this process; ratios large/small are
// printed and saved as JSON; the goal (3×) is reported, never asserted.
//   node bench/cash-scroll.mjs
//   QV_BENCH_SMOKE=1 node bench/cash-scroll.mjs      20 and 5 bills, 200 and 50 sales, 3 rounds
//   QV_BENCH_BILLS / QV_BENCH_FEW / QV_BENCH_SALES / QV_BENCH_SALES_SMALL / QV_BENCH_ROUNDS override.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const BILLS = Number(process.env.QV_BENCH_BILLS ?? (smoke ? 20 : 5000));
const FEW = Number(process.env.QV_BENCH_FEW ?? (smoke ? 5 : 50));
const SALES = Number(process.env.QV_BENCH_SALES ?? (smoke ? 200 : 50000));
const SALES_SMALL = Number(process.env.QV_BENCH_SALES_SMALL ?? (smoke ? 50 : 500));
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? (smoke ? 3 : 15));
const GOAL = 3;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/cash_scroll.json');

const DIGITAL = ['upi', 'card', 'wallet', 'bank', 'cheque'];
// The quick-filter counts as the page makes them (sales/cash-scroll/cash-scroll.ts).
function filterCounts(bills) {
  const tests = {
    all: () => true,
    cash: (b) => b.modes.includes('cash'),
    credit: (b) => b.modes.includes('credit'),
    digital: (b) => b.modes.some((m) => DIGITAL.includes(m)) || !!b.digital_mode,
    home: (b) => b.home_delivery === true,
    returns: (b) => Number(b.returned) > 0,
    disc: (b) => Number(b.cd_percent) > 0,
    cancelled: (b) => b.status === 'cancelled',
  };
  return Object.fromEntries(Object.entries(tests).map(([k, t]) => [k, bills.filter(t).length]));
}

function uuid(n) {
  return `${n.toString(16).padStart(8, '0')}-0000-4000-8000-${String(n).padStart(12, '0')}`;
}

async function timed(server, token, address, after = () => {}) {
  const started = performance.now();
  const response = await fetch(`${server.url}/api/v1${address}`, { headers: { Authorization: `Bearer ${token}` } });
  const body = await response.json();
  if (response.status !== 200) throw new Error(`${address}: ${response.status}`);
  after(body);
  return performance.now() - started;
}

async function medianOf(fn) {
  await fn(); // warm the statement cache
  const times = [];
  for (let i = 0; i < ROUNDS; i++) times.push(await fn());
  return +median(times).toFixed(2);
}

/** A shift of `count` cash bills (one of every ten half by UPI), booked 20 at a time. */
async function shiftWith(server, token, count, first) {
  const opened = await api(server.url, 'POST', '/shifts', { token, body: { opening_cash: 1000, counter_name: `bench-${count}` } });
  if (opened.status !== 201) throw new Error(`open shift: ${opened.status}`);
  const hit = (await api(server.url, 'GET', '/items/lookup?q=B01A', { token })).body.data[0];
  const batch = hit.matched_batch_id ?? hit.batches[0].id;
  const stocked = await api(server.url, 'POST', '/inventory/adjustments', {
    token,
    body: { batch_id: batch, quantity: count + 10, type: 'correction', reason: 'benchmark stock' },
  });
  if (stocked.status >= 300) throw new Error(`stock: ${stocked.status} ${JSON.stringify(stocked.body)}`);
  for (let at = 0; at < count; at += 20) {
    const sales = [];
    for (let n = at; n < Math.min(count, at + 20); n++)
      sales.push({
        client_uuid: uuid(first + n),
        items: [{ item_id: hit.id, batch_id: batch, quantity: 1, free_qty: 0, rate: 100, discount_percent: 0 }],
        bill_discount: 0,
        payments:
          n % 10 === 0
            ? [
                { mode: 'cash', amount: 50, reference: null },
                { mode: 'upi', amount: 50, reference: 'U' },
              ]
            : [{ mode: 'cash', amount: 100, reference: null }],
      });
    const synced = await api(server.url, 'POST', '/sales/sync', { token, body: { sales } });
    const bad = synced.body?.data?.find((r) => r.status !== 'created');
    if (synced.status !== 200 || bad) throw new Error(`sync: ${synced.status} ${JSON.stringify(bad ?? synced.body)}`);
  }
  return opened.body.data.id;
}

async function shiftCases() {
  const server = await startDevserver({ seed: 'demo', startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const out = {};
    for (const [name, count] of [
      ['few', FEW],
      ['many', BILLS],
    ]) {
      const id = await shiftWith(server, token, count, name === 'few' ? 1 : 1_000_000);
      out[name] = {
        bills_and_counts: await medianOf(() => timed(server, token, `/shifts/${id}/bills`, (body) => filterCounts(body.data))),
        details: await medianOf(() => timed(server, token, `/shifts/${id}/details`)),
      };
    }
    return out;
  } finally {
    await server.stop();
  }
}

async function dayClose(sales) {
  const server = await startDevserver({ seed: 'demo', args: ['--seed-sales', String(sales)], startTimeoutMs: 600_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    return await medianOf(() => timed(server, token, '/day-close'));
  } finally {
    await server.stop();
  }
}

const shifts = await shiftCases();
const day = { small: await dayClose(SALES_SMALL), large: await dayClose(SALES) };
const ratio = (large, small) => +(large / Math.max(small, 0.01)).toFixed(2);
const ratios = {
  shift_bills_and_counts: ratio(shifts.many.bills_and_counts, shifts.few.bills_and_counts),
  shift_details: ratio(shifts.many.details, shifts.few.details),
  day_close: ratio(day.large, day.small),
};
const line = (name, small, large, r, sizes) =>
  printGoal(`${name.padEnd(23)} ${sizes[0]} ${small} ms · ${sizes[1]} ${large} ms · ratio ${r}× (goal ≤ ${GOAL}×)`, r <= GOAL);
line('shift bills + counts', shifts.few.bills_and_counts, shifts.many.bills_and_counts, ratios.shift_bills_and_counts, [`${FEW} bills`, `${BILLS} bills`]);
line('shift details', shifts.few.details, shifts.many.details, ratios.shift_details, [`${FEW} bills`, `${BILLS} bills`]);
line('day close', day.small, day.large, ratios.day_close, [`${SALES_SMALL} sales`, `${SALES} sales`]);
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify({ bills: BILLS, few: FEW, sales: SALES, sales_small: SALES_SMALL, rounds: ROUNDS, goal: GOAL, shifts, day, ratios }, null, 2));
