// Benchmark "Import 100k": item files of a small and a large size go through the devserver's
// import job (a shop with 5,000 extra items), stage by stage: upload to preview, mapping sent
// again, rows page 1 and the last page of a filter, a PATCH, commit to completed. Printed and
// saved as JSON (build/bench-results/import_100k.json); goals are reported, never asserted:
//   - per row, large vs small: upload and commit (goal ≤ 1.5);
//   - a customer save while the large commit runs vs idle (goal ≤ 3).
//   node bench/import_100k.mjs
//   QV_BENCH_SMOKE=1 node bench/import_100k.mjs        50 and 200 rows, no extra items
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 50 : 1000));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 100000));
const SEED_ITEMS = smoke ? 0 : 5000;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/import_100k.json');
const ms = (x) => +x.toFixed(1);
const now = () => performance.now();

function itemCsv(rows, tag) {
  const lines = ['Item Code,Item Name,Pack,MRP,Rate,GST %'];
  for (let i = 0; i < rows; i++) lines.push(`${tag}${i},${tag} bench item ${i},10,${50 + (i % 7)},40,${i % 10 === 0 ? 7 : 12}`);
  return lines.join('\n') + '\n';
}

async function upload(server, token, name, text) {
  const form = new FormData();
  form.append('file', new Blob([text], { type: 'text/csv' }), name);
  form.append('type', 'items');
  form.append('source', 'generic');
  const r = await fetch(`${server.url}/api/v1/imports`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  const body = await r.json();
  if (r.status !== 201 || body.data.status !== 'preview') throw new Error(`upload: ${r.status} ${JSON.stringify(body).slice(0, 300)}`);
  return body.data;
}

async function timed(f) {
  const t = now();
  const value = await f();
  return { ms: now() - t, value };
}

async function customerSaves(server, token, n, tag) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = now();
    const r = await api(server.url, 'POST', '/customers', { token, body: { name: `${tag} customer ${i}` } });
    if (r.status !== 201) throw new Error(`customer save: ${r.status}`);
    times.push(now() - t);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

async function run(server, token, rows, tag, { probeCustomers = false } = {}) {
  const text = itemCsv(rows, tag);
  const up = await timed(() => upload(server, token, `${tag}.csv`, text));
  const job = up.value;
  const base = `/imports/${job.id}`;
  const mapping = await timed(() => api(server.url, 'PUT', `${base}/mapping`, { token, body: { mapping: job.mapping, options: {} } }));
  const first = await timed(() => api(server.url, 'GET', `${base}/rows?page=1&per_page=50`, { token }));
  const creates = Math.max(1, Math.ceil(rows / 50));
  const last = await timed(() => api(server.url, 'GET', `${base}/rows?page=${creates}&per_page=50&action=create`, { token }));
  const row = first.value.body.data[0];
  const patch = await timed(() => api(server.url, 'PATCH', `${base}/rows/${row.id}`, { token, body: { data: { ...row.data, name: `${tag} patched` } } }));
  const t = now();
  const commit = await api(server.url, 'POST', `${base}/commit`, { token, body: { apply_updates: false } });
  if (commit.status !== 200) throw new Error(`commit: ${commit.status}`);
  let during = null;
  if (probeCustomers) during = await customerSaves(server, token, 5, `${tag}-busy`);
  let status = 'committing';
  while (status === 'committing') {
    await new Promise((r) => setTimeout(r, 50));
    status = (await api(server.url, 'GET', base, { token })).body.data.status;
  }
  const commitMs = now() - t;
  if (status !== 'completed') throw new Error(`commit ended ${status}`);
  return { rows, upload: up.ms, mapping: mapping.ms, rowsFirst: first.ms, rowsLast: last.ms, patch: patch.ms, commit: commitMs, during };
}

const server = await startDevserver({ args: SEED_ITEMS ? ['--seed-items', String(SEED_ITEMS)] : [], startTimeoutMs: 180_000 });
try {
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const idle = await customerSaves(server, token, 5, 'idle');
  const small = await run(server, token, SMALL, 'BS');
  const large = await run(server, token, LARGE, 'BL', { probeCustomers: true });
  const perRow = (stage) => large[stage] / LARGE / (small[stage] / SMALL);
  const result = {
    small: SMALL,
    large: LARGE,
    seed_items: SEED_ITEMS,
    stages_ms: {
      small: Object.fromEntries(Object.entries(small).map(([k, v]) => [k, typeof v === 'number' ? ms(v) : v])),
      large: Object.fromEntries(Object.entries(large).map(([k, v]) => [k, typeof v === 'number' ? ms(v) : v])),
    },
    ratios: {
      upload_per_row: +perRow('upload').toFixed(2),
      commit_per_row: +perRow('commit').toFixed(2),
      customer_save_during_commit_vs_idle: +(large.during / idle).toFixed(2),
    },
    goals: { per_row: 1.5, customer_save: 3 },
  };
  console.log(JSON.stringify(result, null, 2));
  const { ratios, goals } = result;
  printGoal(`upload per row, ${LARGE} rows against ${SMALL}: ${ratios.upload_per_row}× (goal ≤ ${goals.per_row}×)`, ratios.upload_per_row <= goals.per_row);
  printGoal(`commit per row, ${LARGE} rows against ${SMALL}: ${ratios.commit_per_row}× (goal ≤ ${goals.per_row}×)`, ratios.commit_per_row <= goals.per_row);
  printGoal(
    `customer save during the large commit against idle: ${ratios.customer_save_during_commit_vs_idle}× (goal ≤ ${goals.customer_save}×)`,
    ratios.customer_save_during_commit_vs_idle <= goals.customer_save,
  );
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(result, null, 2));
} finally {
  await server.stop();
}
