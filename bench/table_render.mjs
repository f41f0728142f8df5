// Benchmark "5,000-row table": the kit's DataTable (8 typed columns) against a bare React
// table of the same rows with preformatted strings, in headless Chromium. Reports ratios
// measured in the same run and saves them as JSON; goals are reported, never asserted.
//   node bench/table_render.mjs            5,000 rows
//   QV_BENCH_SMOKE=1 node bench/table_render.mjs   200 rows, one iteration
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, repoRoot } from '../web/e2e/support.mjs';
import { startPage } from '../web/e2e/pages.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const ROWS = Number(process.env.QV_BENCH_ROWS ?? (smoke ? 200 : 5000));
const MOUNTS = smoke ? 1 : 5;
const MOVES = smoke ? 1 : 30;
const SORTS = smoke ? 1 : 6;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/table_render.json');

const page = await startPage('table-bench');
const browser = await launchBrowser();
try {
  const tab = await browser.context.newPage();
  await tab.setViewportSize({ width: 1400, height: 900 });
  await tab.goto(page.url);
  await tab.waitForFunction(() => !!window.tableBench);
  await tab.evaluate((n) => window.tableBench.setRows(n), ROWS);

  const run = (step, kind) => tab.evaluate(([s, k]) => window.tableBench[s](k), [step, kind]);

  // Warm-up: one of each, so the engine has compiled both paths before timing.
  for (const kind of ['bare', 'table']) {
    await run('mount', kind);
    await run('move', kind);
    await run('sort', kind);
  }

  const times = { mount: { table: [], bare: [] }, move: { table: [], bare: [] }, sort: { table: [], bare: [] } };
  for (let i = 0; i < MOUNTS; i++) {
    for (const kind of i % 2 ? ['table', 'bare'] : ['bare', 'table']) times.mount[kind].push(await run('mount', kind));
  }
  for (const kind of ['bare', 'table']) {
    await run('mount', kind);
    for (let i = 0; i < MOVES; i++) times.move[kind].push(await run('move', kind));
    if (kind === 'table' && (await tab.evaluate(() => window.tableBench.highlighted())) !== 1)
      throw new Error('the highlight did not move');
    for (let i = 0; i < SORTS; i++) times.sort[kind].push(await run('sort', kind));
  }

  // The move is about re-rendering (two rows, not 5,000): it is compared on the time up to
  // React's commit. Mount and sort are compared up to the painted frame. Both are saved.
  const goals = {
    mount: { goal: 3, on: 'paint', what: 'mount to first paint, DataTable / bare' },
    move: { goal: 0.1, on: 'script', what: 'one ArrowDown highlight move / full bare re-render (to commit)' },
    sort: { goal: 3, on: 'paint', what: 'local sort click to paint, DataTable / bare' },
  };
  const results = {};
  for (const [name, { goal, on, what }] of Object.entries(goals)) {
    const entry = { what, compared_on: on, goal };
    for (const measure of ['script', 'paint']) {
      const table = median(times[name].table.map((t) => t[measure]));
      const bare = median(times[name].bare.map((t) => t[measure]));
      entry[measure] = { table_ms: +table.toFixed(2), bare_ms: +bare.toFixed(2), ratio: bare > 0 ? +(table / bare).toFixed(3) : null };
    }
    const { table_ms, bare_ms, ratio } = entry[on];
    entry.ratio = ratio;
    entry.met = ratio !== null && ratio <= goal;
    results[name] = entry;
    printGoal(
      `${name.padEnd(6)} ${what}: DataTable ${table_ms} ms, bare ${bare_ms} ms → ` +
        `${ratio === null ? 'n/a' : ratio}× (goal ≤ ${goal}×` +
        (on === 'script' ? `; to paint ${entry.paint.table_ms} / ${entry.paint.bare_ms} ms)` : ')'),
      entry.met,
    );
  }
  const report = { bench: 'table_render', rows: ROWS, smoke, iterations: { mounts: MOUNTS, moves: MOVES, sorts: SORTS }, results };
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  console.log(`saved ${path.relative(process.cwd(), outFile) || outFile}`);
} finally {
  await browser.close();
  await page.stop();
}
