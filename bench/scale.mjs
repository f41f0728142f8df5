// Benchmark "Scale": the reads of a shop's daily screens against two devservers of the same run,
// one with a small history and one with a busy year (1,000 and 110,000 bills booked through the
// counter's path, 5,000 made-up items each). Each read is sent as its screen sends it, with the
// Accept-Encoding of Chromium, interleaved between the two shops; the median of each, the ratio
// large/small, and the goals (each ratio ≤ 1.5×, no answer over 300 ms at the large size, the
// large server's resident memory ≤ 2× the small one's) are printed with met / not met and saved
// as JSON. Goals are reported, never asserted.
//   node bench/scale.mjs
//   QV_BENCH_SMOKE=1 node bench/scale.mjs      200 and 2,000 bills, 200 items, 3 runs
//   QV_BENCH_SMALL / QV_BENCH_LARGE / QV_BENCH_ITEMS / QV_BENCH_RUNS override the sizes and the count.
// A seeded data folder is kept under build/bench-cache/ (named by day, bills and items) and used
// again by the next run of the same day: a re-run does not seed again.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { apiSignIn, demoLogins, devserverBinary, repoRoot, webRoot } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 200 : 1000));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 2000 : 110000));
const ITEMS = Number(process.env.QV_BENCH_ITEMS ?? (smoke ? 200 : 5000));
const RUNS = Number(process.env.QV_BENCH_RUNS ?? (smoke ? 3 : 15));
const RATIO_GOAL = 1.5;
const MS_GOAL = 300;
const MEMORY_GOAL = 2;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/scale.json');
const cacheRoot = path.join(repoRoot, 'build/bench-cache');
// What Chromium offers: the answers are timed as the screens receive them.
const BROWSER_ENCODINGS = 'gzip, deflate, br, zstd';

const pad = (n) => String(n).padStart(2, '0');
const isoDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const now = new Date();
const today = isoDay(now);
const monthStart = `${today.slice(0, 8)}01`;
const ninetyDaysAgo = isoDay(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 89));
// The ledger opens on the financial year (April to March) up to today.
const yearStart = `${now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1}-04-01`;

/** Starts the devserver on the kept data folder of `bills` and `items`, seeding it when it is new. */
async function startShop(bills, items) {
  const dir = path.join(cacheRoot, `scale-${today}-${bills}-bills-${items}-items`);
  const passwordFile = path.join(dir, 'bench-password');
  const ready = path.join(dir, 'bench-ready');
  if (existsSync(dir) && !existsSync(ready)) rmSync(dir, { recursive: true, force: true });
  // Folders of earlier days hold a history that has moved on: they go.
  mkdirSync(cacheRoot, { recursive: true });
  for (const name of readdirSync(cacheRoot))
    if (name.startsWith('scale-') && !name.startsWith(`scale-${today}-`)) rmSync(path.join(cacheRoot, name), { recursive: true, force: true });
  const fresh = !existsSync(dir);
  if (fresh) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(passwordFile, 'bench-' + randomBytes(12).toString('hex'));
  }
  const password = readFileSync(passwordFile, 'utf8');
  const t0 = Date.now();
  const child = spawn(
    devserverBinary,
    ['--port', '0', '--data', dir, '--web-root', webRoot, '--seed', 'demo', '--seed-items', String(items), '--seed-sales', String(bills)],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QV_DEVSERVER_ADMIN_PASSWORD: password } },
  );
  let out = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/[^\s]+)/);
      if (m) resolve(m[1].replace(/\/$/, ''));
    });
    child.on('exit', (code) => reject(new Error(`devserver exited with ${code}: ${stderr}`)));
  });
  const booked = out.match(/Booked .*/)?.[0];
  if (fresh) writeFileSync(ready, booked ?? '');
  console.log(`${bills} bills: ${fresh ? booked ?? 'seeded' : 'kept data folder'}, ready in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  return {
    url,
    bills,
    child,
    password,
    rssMb() {
      const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
      const kb = (key) => Number(status.match(new RegExp(`${key}:\\s+(\\d+)`))?.[1] ?? 0);
      return { rss_mb: +(kb('VmRSS') / 1024).toFixed(1), peak_mb: +(kb('VmHWM') / 1024).toFixed(1) };
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** One GET as the page sends it; its time to the parsed answer and the bytes received. */
async function timedGet(shop, pathText) {
  const t0 = performance.now();
  const response = await fetch(`${shop.url}/api/v1${pathText}`, {
    headers: { Accept: 'application/json', Authorization: `Bearer ${shop.token}`, 'Accept-Encoding': BROWSER_ENCODINGS },
  });
  const text = await response.text();
  const body = JSON.parse(text);
  const ms = performance.now() - t0;
  if (response.status !== 200) throw new Error(`${pathText}: ${response.status} ${text.slice(0, 300)}`);
  return { ms, body, bytes: text.length, encoding: response.headers.get('content-encoding') ?? 'none' };
}

const query = (pathText, params) => `${pathText}?${new URLSearchParams(params)}`;
/** The sales history's list as usePaged sends it: page, 25 rows, `dir` asc, the period and filters. */
const history = (extra = {}) => query('/sales', { page: '1', per_page: '25', dir: 'asc', from: monthStart, to: today, ...extra });

/** The Sales Register's first page as the Reports screen sends it (usePaged): page, 25 rows, `dir` asc, the period. */
const register = (period) => query('/reports/sales-register', { page: '1', per_page: '25', dir: 'asc', ...period });

/** The reads, each as its screen sends it, with what each needs of the shop (a bill number, a customer). */
async function readsOf(shop) {
  const first = (await timedGet(shop, history())).body.data;
  const invoice = first.find((s) => s.invoice_no)?.invoice_no;
  const withCustomer = first.find((s) => s.customer_id) ?? (await timedGet(shop, history({ per_page: '200' }))).body.data.find((s) => s.customer_id);
  if (!invoice || !withCustomer) throw new Error(`${shop.bills} bills: no bill number or no customer's bill this month`);
  return [
    ['sales history, first page', history()],
    ['sales history, search by invoice number', history({ search: invoice })],
    ['sales history, by customer', history({ customer_id: String(withCustomer.customer_id) })],
    ['stock list, 50 rows', query('/inventory/stock', { page: '1', per_page: '50', dir: 'asc', filter: 'all' })],
    ['party ledger, year to date', query(`/party-ledger/customer/${withCustomer.customer_id}`, { from: yearStart, to: today, page: '1', per_page: '50' })],
    ['sales register, month to date', register({ from: monthStart, to: today })],
    ['sales register, 90 days', register({ from: ninetyDaysAgo, to: today })],
    ['dashboard', '/dashboard'],
    ['day close, today', query('/day-close', { date: today })],
    ['counter item lookup, 3 letters', query('/items/lookup', { q: 'cal', limit: '15' })],
  ];
}

const shops = [];
try {
  for (const bills of [SMALL, LARGE]) shops.push(await startShop(bills, ITEMS));
  for (const shop of shops) shop.token = await apiSignIn(shop.url, demoLogins.admin, shop.password);
  const reads = await Promise.all(shops.map(readsOf));

  const results = [];
  for (let r = 0; r < reads[0].length; r++) {
    const [label] = reads[0][r];
    const samples = [[], []];
    let bytes = [0, 0];
    let encoding = ['', ''];
    // One warm-up each, then interleaved, alternating which shop goes first.
    for (let s = 0; s < 2; s++) await timedGet(shops[s], reads[s][r][1]);
    for (let run = 0; run < RUNS; run++) {
      for (const s of run % 2 ? [1, 0] : [0, 1]) {
        const got = await timedGet(shops[s], reads[s][r][1]);
        samples[s].push(got.ms);
        bytes[s] = got.bytes;
        encoding[s] = got.encoding;
      }
    }
    const small = median(samples[0]);
    const large = median(samples[1]);
    const ratio = large / small;
    const entry = {
      read: label,
      small_ms: +small.toFixed(2),
      large_ms: +large.toFixed(2),
      ratio: +ratio.toFixed(2),
      large_bytes: bytes[1],
      large_encoding: encoding[1],
      ratio_met: ratio <= RATIO_GOAL,
      ms_met: large <= MS_GOAL,
    };
    results.push(entry);
    console.log(
      `${label.padEnd(40)} ${small.toFixed(1).padStart(8)} ms  ${large.toFixed(1).padStart(8)} ms  ${ratio.toFixed(2).padStart(6)}×` +
        `  ratio ≤ ${RATIO_GOAL}×: ${entry.ratio_met ? 'met' : 'not met'}, ≤ ${MS_GOAL} ms: ${entry.ms_met ? 'met' : 'not met'}` +
        `  (${(bytes[1] / 1e6).toFixed(2)} MB, ${encoding[1]})`,
    );
  }
  const memory = shops.map((shop) => shop.rssMb());
  const memoryRatio = memory[1].rss_mb / memory[0].rss_mb;
  const memoryMet = memoryRatio <= MEMORY_GOAL;
  console.log(
    `resident memory: ${memory[0].rss_mb} MB at ${SMALL} bills (peak ${memory[0].peak_mb}), ${memory[1].rss_mb} MB at ${LARGE} ` +
      `(peak ${memory[1].peak_mb}): ${memoryRatio.toFixed(2)}× (goal ≤ ${MEMORY_GOAL}×: ${memoryMet ? 'met' : 'not met'})`,
  );
  const allMet = results.every((r) => r.ratio_met && r.ms_met) && memoryMet;
  console.log(`scale goals: ${allMet ? 'met' : 'not met'} (${results.filter((r) => r.ratio_met && r.ms_met).length} of ${results.length} reads)`);
  const report = { bench: 'scale', smoke, bills: { small: SMALL, large: LARGE }, items: ITEMS, runs: RUNS, results, memory, memory_ratio: +memoryRatio.toFixed(2) };
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  console.log(`saved ${path.relative(process.cwd(), outFile) || outFile}`);
} finally {
  for (const shop of shops) await shop.stop();
}
