// Benchmark "Bulk bills and backup". Bulk half: 30 distributor bills of 200 lines each go
// through one bulk upload and one bulk commit, against one bill of 200 lines the same way
// (the items already on file, so both only book purchases). Reported per bill, as the ratio
// of the 30-bill run to the single bill; printed and saved as JSON
// (build/bench-results/bulk_backup.json), never asserted.
//   node bench/bulk_backup.mjs
//   QV_BENCH_SMOKE=1 node bench/bulk_backup.mjs        3 bills of 20 lines vs 1
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { measureBackupRatio } from './lib/backup_measure.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const BILLS = smoke ? 3 : 30;
const LINES = smoke ? 20 : 200;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/bulk_backup.json');
const ms = (x) => +x.toFixed(1);
const now = () => performance.now();

// Yesterday as dd/mm/yyyy: never in the shop's future, whatever its zone.
const billDate = (() => {
  const d = new Date(Date.now() - 86_400_000);
  return `${String(d.getUTCDate()).padStart(2, '0')}/${String(d.getUTCMonth() + 1).padStart(2, '0')}/${d.getUTCFullYear()}`;
})();

// A bill of Pune Pharma (found by its GSTIN) with its number and date above the titles.
function billCsv(invoice, lines) {
  const rows = ['PUNE PHARMA DISTRIBUTORS', 'GSTIN: 27CCCCC2222C1Z5', `Invoice No: ${invoice}`, `Date: ${billDate}`];
  rows.push('Item Name,Batch,Expiry,Qty,Free,Rate,MRP,GST %');
  for (let i = 0; i < lines; i++) rows.push(`Bulk bench item ${i},${invoice}-B${i},12/2029,${10 + (i % 5)},1,${40 + (i % 9)},${80 + (i % 9)},12`);
  return rows.join('\n') + '\n';
}

async function bulkUpload(server, token, bills) {
  const form = new FormData();
  form.append('type', 'purchase_bill');
  for (const [name, text] of bills) form.append('files[]', new Blob([text], { type: 'text/csv' }), name);
  const r = await fetch(`${server.url}/api/v1/imports/bulk`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  const body = await r.json();
  if (r.status !== 200) throw new Error(`bulk upload: ${r.status} ${JSON.stringify(body).slice(0, 300)}`);
  for (const result of body.data)
    if (!result.ok || result.import.status !== 'preview') throw new Error(`bill not ready: ${JSON.stringify(result).slice(0, 300)}`);
  return body.data.map((result) => result.import.id);
}

async function bulkCommit(server, token, ids) {
  const r = await api(server.url, 'POST', '/imports/bulk-commit', { token, body: { ids, include_errors: false } });
  if (r.status !== 200) throw new Error(`bulk commit: ${r.status}`);
  const failed = r.body.data.filter((result) => !result.ok);
  if (failed.length) throw new Error(`bulk commit failed: ${JSON.stringify(failed[0]).slice(0, 300)}`);
}

async function run(server, token, tag, count) {
  const bills = Array.from({ length: count }, (_, i) => [`${tag}-${i}.csv`, billCsv(`${tag}-${i}`, LINES)]);
  let t = now();
  const ids = await bulkUpload(server, token, bills);
  const upload = now() - t;
  t = now();
  await bulkCommit(server, token, ids);
  return { bills: count, upload: upload, commit: now() - t };
}

// Backup half: a backup of a large shop against the demo shop's (bench/lib/backup_measure.mjs).
async function backupHalf() {
  const ratio = await measureBackupRatio({ smoke });
  return { large_over_demo: +ratio.toFixed(2) };
}

const server = await startDevserver({ startTimeoutMs: 180_000 });
try {
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  // The first bill brings the items into the master; the measured bills only book purchases.
  await run(server, token, 'WARM', 1);
  const one = await run(server, token, 'ONE', 1);
  const many = await run(server, token, 'MANY', BILLS);
  const perBill = (stage) => many[stage] / BILLS / one[stage];
  const result = {
    bills: BILLS,
    lines: LINES,
    stages_ms: {
      one: { upload: ms(one.upload), commit: ms(one.commit) },
      many: { upload: ms(many.upload), commit: ms(many.commit) },
    },
    ratios: {
      upload_per_bill: +perBill('upload').toFixed(2),
      commit_per_bill: +perBill('commit').toFixed(2),
    },
    backup: await backupHalf(),
  };
  console.log(JSON.stringify(result, null, 2));
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(result, null, 2));
} finally {
  await server.stop();
}
