// Backup time at scale: the time of POST /cloud-backup/run (copy, zip, store in the cloud
// folder) for a shop of --seed-items 50,000 against the demo shop, in the same run. The
// median of a few runs each; answers large/small. Called by the bulk benchmark, which saves it.
//   import { measureBackupRatio } from './lib/backup_measure.mjs'
//   QV_BENCH_SMOKE=1: 200 items, one run each.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { api, apiSignIn, demoLogins, startDevserver } from '../../web/e2e/support.mjs';
import { median } from './timing.mjs';


/** Median milliseconds of `rounds` backups of a demo shop with `items` made-up items more (0: the demo). */
async function backupMs(items, rounds) {
  const cloud = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-backup-'));
  const args = ['--backup-dir', cloud, ...(items > 0 ? ['--seed-items', String(items)] : [])];
  const server = await startDevserver({ seed: 'demo', args, startTimeoutMs: 1_800_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const times = [];
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      const run = await api(server.url, 'POST', '/cloud-backup/run', { token });
      times.push(performance.now() - start);
      if (run.status !== 200 || run.body?.data?.cloud_status !== 'ok') throw new Error(`backup failed: ${JSON.stringify(run.body)}`);
    }
    return median(times);
  } finally {
    await server.stop();
    rmSync(cloud, { recursive: true, force: true });
  }
}

/**
 * Backup time of a large shop over the demo shop's: the ratio (a number). `items` and `rounds`
 * default to 50,000 and 3, or 200 and 1 in smoke mode (QV_BENCH_SMOKE=1 or `smoke`).
 */
export async function measureBackupRatio({ smoke = process.env.QV_BENCH_SMOKE === '1', items, rounds } = {}) {
  const large = items ?? Number(process.env.QV_BENCH_BACKUP_ITEMS ?? (smoke ? 200 : 50_000));
  const n = rounds ?? (smoke ? 1 : 3);
  const small = await backupMs(0, n);
  const big = await backupMs(large, n);
  return big / Math.max(small, 0.001);
}
