// Benchmark "Patient orders": the order scroll's and the prescriptions register's requests
// against two devservers of the same run whose shop holds 500 and 50,000 orders and as many
// prescriptions (written straight into the data file beside the seeded ones): a search by
// patient, a status filter, and the follow-ups due; timed from the request to the parsed
// answer, medians of several runs. Ratios large/small are printed and saved as JSON, never
// asserted (the goal is 3× or less).
//   node bench/orders.mjs
//   QV_BENCH_SMOKE=1 node bench/orders.mjs      50 and 200 rows, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_RUNS override the sizes and the count.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { requestMs } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 500));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 50000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 15));
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/orders.json');

/** Orders in every status over the last year and prescriptions with follow-ups around today, in the seeded shop. */
function fill(dataDir, count) {
  const n = Number(count);
  const sql = `PRAGMA busy_timeout = 30000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n}),
shop(company_id, branch_id) AS (SELECT company_id, branch_id FROM records WHERE collection = 'orders' ORDER BY id LIMIT 1)
INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at)
SELECT 'orders', shop.company_id, shop.branch_id, json_object(
  'order_no', printf('ORD-B%07d', i), 'order_date', date('now', '-' || (i % 365) || ' days'),
  'expected_date', date('now', (i % 20 - 10) || ' days'),
  'status', CASE i % 5 WHEN 0 THEN 'pending' WHEN 1 THEN 'ordered' WHEN 2 THEN 'arrived' WHEN 3 THEN 'delivered' ELSE 'cancelled' END,
  'customer_id', NULL, 'customer_name', 'Patient ' || i, 'customer_phone', printf('98%08d', i), 'customer_address', '',
  'doctor_id', NULL, 'doctor_name', '', 'advance_amount', 0, 'advance_mode', 'cash', 'remarks', NULL, 'cancel_reason', NULL,
  'supplier_id', NULL, 'supplier', NULL, 'sale_id', NULL, 'sale', NULL,
  'items', json_array(json_object('item_id', NULL, 'item_name', 'Medicine ' || (i % 997), 'quantity', 1, 'rate', NULL, 'remarks', NULL))),
  strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
FROM n, shop;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n}),
shop(company_id, branch_id, patient_id) AS (
  SELECT company_id, branch_id, json_extract(body, '$.patient_id') FROM records WHERE collection = 'prescriptions' ORDER BY id LIMIT 1)
INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at)
SELECT 'prescriptions', shop.company_id, shop.branch_id, json_object(
  'patient_id', shop.patient_id, 'doctor_id', NULL, 'sale_id', NULL, 'prescription_date', date('now', '-' || (i % 365) || ' days'),
  'medicines', json_array('Medicine ' || (i % 997)), 'notes', NULL,
  'follow_up_date', CASE WHEN i % 4 = 0 THEN NULL ELSE date('now', (i % 60 - 30) || ' days') END),
  strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
FROM n, shop;
COMMIT;`;
  execFileSync('sqlite3', [path.join(dataDir, 'devserver.sqlite3')], { input: sql });
}

async function measure(count) {
  const server = await startDevserver();
  try {
    fill(server.dataDir, count);
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const stored = await api(server.url, 'GET', '/orders?per_page=1', { token });
    if (!(stored.body.total >= count)) throw new Error(`the shop holds ${stored.body.total} orders, not ${count}`);
    return {
      rows: count,
      search_ms: await requestMs(server, token, `/orders?${new URLSearchParams({ search: 'Patient 17', per_page: '50' })}`, RUNS),
      status_ms: await requestMs(server, token, `/orders?${new URLSearchParams({ status: 'pending,ordered,arrived', per_page: '50' })}`, RUNS),
      follow_up_ms: await requestMs(server, token, '/prescriptions?follow_up_due=1&per_page=50', RUNS),
    };
  } finally {
    await server.stop();
  }
}

const small = await measure(SMALL);
const large = await measure(LARGE);
const result = { small, large, ratios: {} };
for (const key of ['search_ms', 'status_ms', 'follow_up_ms']) {
  const ratio = large[key] / small[key];
  result.ratios[key] = +ratio.toFixed(2);
  printGoal(`orders ${key.replace('_ms', '')}: ${small[key].toFixed(2)} ms at ${SMALL} rows, ${large[key].toFixed(2)} ms at ${LARGE}: ${ratio.toFixed(2)}× (goal ≤ 3×)`, ratio <= 3);
}
mkdirSync(path.dirname(outFile), { recursive: true });
writeFileSync(outFile, JSON.stringify(result, null, 2));
