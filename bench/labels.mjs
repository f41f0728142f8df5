// Benchmark "Label jobs": the devserver's label job of many labels against one of few, per
// label, for the laid-out labels (json) and the PDF of a sheet, the TSPL file of a roll; and the page's label sheet
// drawing every page of those labels in headless Chromium, per label. Lines are the demo
// shop's batches in stock, the labels spread over them. Ratios (large per label / small per
// label) are printed and saved as JSON; the goal (at most 1.5x) is reported, never asserted.
//   node bench/labels.mjs                       5,000 against 50 labels
//   QV_BENCH_SMOKE=1 node bench/labels.mjs      200 against 20, one run each
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { startPage } from '../web/e2e/pages.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const SMALL = Number(process.env.QV_BENCH_SMALL ?? (smoke ? 20 : 50));
const LARGE = Number(process.env.QV_BENCH_LARGE ?? (smoke ? 200 : 5000));
const RUNS = smoke ? 1 : 5;
const GOAL = 1.5;
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/labels.json');

const round = (x) => +x.toFixed(4);

/** The job's lines: `total` labels spread over the batches, none above a line's 5,000. */
function spread(batchLines, total) {
  const lines = batchLines.map((l) => ({ item_id: l.item_id, batch_id: l.batch_id, key: l.key, qty: 0 }));
  for (let left = total, i = 0; left > 0; i = (i + 1) % lines.length) {
    const add = Math.min(left, Math.ceil(total / lines.length), 5000 - lines[i].qty);
    lines[i].qty += add;
    left -= add;
  }
  return lines.filter((l) => l.qty > 0);
}

const server = await startDevserver();
const browser = await launchBrowser();
const page = await startPage('label-sheet-bench');
try {
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const templates = (await api(server.url, 'GET', '/labels/templates', { token })).body.data;
  const sheet = templates.find((t) => t.config.media === 'sheet');
  const roll = templates.find((t) => t.config.media === 'roll');
  if (!sheet || !roll) throw new Error('no sheet or no roll template in the demo shop');
  const stock = await api(server.url, 'POST', '/labels/lines', { token, body: { source: 'stock' } });
  if (stock.status !== 200 || !stock.body.data.lines.length) throw new Error(`lines: ${stock.status} ${JSON.stringify(stock.body)}`);
  const batchLines = stock.body.data.lines.slice(0, 20);

  /** One job's time in ms and the labels its answer counts. */
  async function job(format, total) {
    // Printer languages need a roll; the rest is measured on the sheet.
    const body = { format, template_id: format === 'tspl' ? roll.id : sheet.id, barcode: 'batch', purchase_id: null, mode: 'pack', skip: 0, preview: false, lines: spread(batchLines, total) };
    const start = performance.now();
    const response = await fetch(`${server.url}/api/v1/labels/jobs`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify(body),
    });
    const bytes = await response.arrayBuffer();
    const ms = performance.now() - start;
    if (response.status !== 200) throw new Error(`${format} of ${total}: ${response.status} ${Buffer.from(bytes).toString()}`);
    const count = format === 'json' ? JSON.parse(Buffer.from(bytes).toString()).data.total : Number(response.headers.get('x-label-count'));
    if (count !== total) throw new Error(`${format} of ${total} counted ${count}`);
    return { ms, json: format === 'json' ? JSON.parse(Buffer.from(bytes).toString()).data : null };
  }

  const results = {};
  const data = {};
  for (const format of ['json', 'pdf', 'tspl']) {
    await job(format, SMALL); // the first of each: codes assigned, statements prepared
    const times = { small: [], large: [] };
    for (let i = 0; i < RUNS; i++) {
      for (const [size, total] of i % 2 ? [['large', LARGE], ['small', SMALL]] : [['small', SMALL], ['large', LARGE]]) {
        const r = await job(format, total);
        times[size].push(r.ms);
        if (r.json) data[size] = r.json;
      }
    }
    const small = median(times.small) / SMALL;
    const large = median(times.large) / LARGE;
    results[`job_${format}`] = { small_ms_per_label: round(small), large_ms_per_label: round(large), ratio: +(large / small).toFixed(2) };
  }

  const tab = await browser.context.newPage();
  await tab.goto(page.url);
  await tab.waitForFunction(() => !!window.labelBench);
  const draw = async (sheetData, labels) => {
    const r = await tab.evaluate((d) => window.labelBench.mount(d), sheetData);
    if (r.cells !== labels) throw new Error(`the sheet drew ${r.cells} labels of ${labels}`);
    return r.paint;
  };
  await draw(data.small, SMALL);
  await draw(data.large, LARGE);
  const paints = { small: [], large: [] };
  for (let i = 0; i < RUNS; i++) {
    paints.small.push(await draw(data.small, SMALL));
    paints.large.push(await draw(data.large, LARGE));
  }
  const small = median(paints.small) / SMALL;
  const large = median(paints.large) / LARGE;
  results.sheet_render = { small_ms_per_label: round(small), large_ms_per_label: round(large), ratio: +(large / small).toFixed(2) };

  const met = Object.values(results).every((r) => r.ratio <= GOAL);
  const report = { bench: 'labels', small: SMALL, large: LARGE, runs: RUNS, templates: { sheet: sheet.name, roll: roll.name }, smoke, goal: `per label at most ${GOAL}x`, met, results };
  mkdirSync(path.dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(report, null, 2));
  for (const [name, r] of Object.entries(results))
    printGoal(`${name.padEnd(12)} ${r.small_ms_per_label} ms/label (${SMALL}) vs ${r.large_ms_per_label} ms/label (${LARGE}) = ${r.ratio}x (goal ≤ ${GOAL}x)`, r.ratio <= GOAL);
} finally {
  await page.stop();
  await browser.close();
  await server.stop();
}
