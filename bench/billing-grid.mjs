// Benchmark "Billing grid": the counter billing screen of the built page (dist-web, or
// QV_WEB_ROOT) against a devserver with the demo shop and made-up items (--seed-items),
// signed in as the cashier. The bill is built by scanning distinct batch barcodes, so each
// line is its own batch with its own checks. Measured in the same run, each against its
// baseline, with the browser's own frames (a keystroke: its keydown to the end of the frame
// after its input, the wait for that frame left out):
//   - keystroke in a Qty cell: on a bill of LINES distinct lines against a 1-line bill
//     (goal ≤ 2×);
//   - keystroke in the item search: on the LINES-line bill against the empty bill (goal
//     ≤ 1.2×: the grid must not repaint);
//   - scan to focused Qty: Enter after a 13-digit batch barcode to the focus in the new
//     line's Qty cell (the screen's 20 ms focus delay included), at line LINES against line 1
//     (goal ≤ 1.5×).
// The same three are measured again with the margin panel shown (signed in as the owner, who
// may see margins; the panel follows every keystroke), each against its own baselines.
// Medians and ratios are printed and saved as JSON; goals are reported, never asserted.
//   node bench/billing-grid.mjs
//   QV_BENCH_SMOKE=1 node bench/billing-grid.mjs      20 lines, 3 samples
//   QV_BENCH_LINES / QV_BENCH_SAMPLES override the size and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const LINES = Number(process.env.QV_BENCH_LINES ?? (smoke ? 20 : 200));
const SAMPLES = Number(process.env.QV_BENCH_SAMPLES ?? (smoke ? 3 : 15));
const GOALS = { qty: 2, search: 1.2, scan: 1.5 };
const SEARCH = 'Scan Barcode or Enter Name / Composition…';
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/billing-grid.json');

const ms = (x) => +x.toFixed(2);

/** The EAN-13 of twelve digits (the devserver's made-up batches carry "29" + ten digits). */
function ean13(twelve) {
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(twelve[i]) * (i % 2 ? 3 : 1);
  return twelve + String((10 - (sum % 10)) % 10);
}

/** `count` barcodes of distinct made-up batches that the lookup offers with stock. */
async function sellableBarcodes(server, token, count) {
  const found = [];
  for (let n = 1; found.length < count && n < count * 10; n += 1) {
    const code = ean13('29' + String(n).padStart(10, '0'));
    const answer = await api(server.url, 'GET', `/items/lookup?q=${code}&limit=15`, { token });
    const hit = (answer.body?.data ?? []).find((item) => (item.batches ?? []).some((b) => b.barcode === code));
    const batch = hit?.batches.find((b) => b.barcode === code);
    if (batch && Number(batch.quantity) > 0) found.push(code);
  }
  if (found.length < count) throw new Error(`only ${found.length} sellable batches among the made-up items`);
  return found;
}

// ---- In the page ----

/**
 * Arms one measurement: the next keydown to the end of the frame after the input event it
 * causes, the wait for that frame left out. Up to the input event and through the page's own
 * handlers of it (this listener bubbles on the window, after them), then from the frame's start
 * to the end of its rendering. The wait in between lasts until the next display frame whatever
 * the page does, up to a frame's length: counted, it spread the medians by a fifth of their size.
 */
function armKeystroke() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    window.addEventListener('keydown', (event) => (start = event.timeStamp), { capture: true, once: true });
    window.addEventListener(
      'input',
      () => {
        const handled = performance.now() - start;
        requestAnimationFrame(() => {
          const frame = performance.now();
          setTimeout(() => resolve(handled + performance.now() - frame), 0);
        });
      },
      { once: true },
    );
  });
}

/** Arms one measurement: Enter's keydown to the focus of a Qty cell. */
function armScan() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    const onKey = (event) => {
      if (event.key === 'Enter') start = event.timeStamp;
    };
    window.addEventListener('keydown', onKey, { capture: true });
    const onFocus = (event) => {
      if (event.target?.dataset?.col !== 'qty' || start === 0) return;
      window.removeEventListener('keydown', onKey, { capture: true });
      document.removeEventListener('focusin', onFocus, true);
      resolve(performance.now() - start);
    };
    document.addEventListener('focusin', onFocus, true);
  });
}

// ---- Driving ----

const focusIs = (page, label) => page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);
const lineCount = (page) => page.locator('table[aria-label="Bill lines"] tbody tr[data-row-key]').count();

async function signIn(page, server, login) {
  await page.goto(server.url + '/');
  await page.getByLabel(/^Phone \/ Email/).fill(login);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole('button', { name: 'Login' }).click();
  // The cashier starts on the billing screen; another user opens it.
  await openModule(page, 'sales-entry');
  await focusIs(page, SEARCH);
}

/** Scans one barcode from the item search; answers once the new line's Qty has the focus. */
async function scan(page, code, lines) {
  await focusIs(page, SEARCH);
  await page.keyboard.type(code);
  await page.keyboard.press('Enter');
  await focusIs(page, `Qty, line ${lines}`);
}

/** Qty keystrokes in line 1: its text selected, then one digit measured. */
async function qtyKeystrokes(page) {
  const out = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    await page.getByRole('textbox', { name: 'Qty, line 1', exact: true }).focus();
    await page.keyboard.press('Control+A');
    await page.evaluate(armKeystroke);
    await page.keyboard.press(String(1 + (i % 2)));
    out.push(await page.evaluate(() => window.__bench));
  }
  await page.keyboard.press('Enter');
  return out;
}

/** Keystrokes in the item search: a letter measured, then the box emptied and settled. */
async function searchKeystrokes(page) {
  const box = page.getByRole('combobox', { name: SEARCH });
  const out = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    await box.focus();
    await page.evaluate(armKeystroke);
    await page.keyboard.press('q');
    out.push(await page.evaluate(() => window.__bench));
    await page.waitForFunction(() => document.querySelector('.item-search input')?.getAttribute('aria-busy') !== 'true');
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.querySelector('.item-search input')?.value === '');
  }
  return out;
}

/** Scans `code` as line `at` SAMPLES times, removing the line between the samples. */
async function scans(page, code, at) {
  const out = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    await focusIs(page, SEARCH);
    await page.evaluate(armScan);
    await scan(page, code, at);
    out.push(await page.evaluate(() => window.__bench));
    if (i + 1 < SAMPLES) {
      await page.getByRole('button', { name: `Remove line ${at}`, exact: true }).click();
      await page.waitForFunction((n) => document.querySelectorAll('table[aria-label="Bill lines"] tbody tr[data-row-key]').length === n, at - 1);
      await page.getByRole('combobox', { name: SEARCH }).focus();
    }
  }
  await page.keyboard.press('Enter');
  return out;
}

/**
 * One run of the three measurements in a browser profile of its own, signed in as `login`;
 * `margin` waits for the margin panel once the bill has lines (and fails without it).
 */
async function measure(server, codes, login, margin) {
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1366, height: 800 });
    await signIn(page, server, login);

    const searchEmpty = await searchKeystrokes(page);
    const scanFirst = await scans(page, codes[0], 1);
    const panel = page.getByRole('group', { name: 'Margin' });
    if (margin) await panel.waitFor();
    else if ((await panel.count()) !== 0) throw new Error(`${login} sees the margin panel`);
    const qtyOne = await qtyKeystrokes(page);

    for (let n = 2; n < LINES; n += 1) {
      await scan(page, codes[n - 1], n);
      await page.keyboard.press('Enter');
    }
    const scanLast = await scans(page, codes[LINES - 1], LINES);
    if ((await lineCount(page)) !== LINES) throw new Error('the bill did not grow');
    const qtyMany = await qtyKeystrokes(page);
    const searchMany = await searchKeystrokes(page);
    return { searchEmpty, scanFirst, qtyOne, scanLast, qtyMany, searchMany };
  } finally {
    await browser.close();
  }
}

const entry = (what, base, many, goal) => ({
  what,
  baseline_ms: ms(median(base)),
  measured_ms: ms(median(many)),
  ratio: ms(median(many) / median(base)),
  goal,
  met: median(many) / median(base) <= goal,
});

/** The three entries of one run; `note` names the run in their descriptions. */
function entries(m, note) {
  return {
    qty_keystroke: entry(`Qty keystroke to the end of its frame, ${LINES} lines against 1${note}`, m.qtyOne, m.qtyMany, GOALS.qty),
    search_keystroke: entry(`item search keystroke to the end of its frame, ${LINES} lines against the empty bill${note}`, m.searchEmpty, m.searchMany, GOALS.search),
    scan_to_qty: entry(`scan Enter to focused Qty, line ${LINES} against line 1${note}`, m.scanFirst, m.scanLast, GOALS.scan),
  };
}

function print(run) {
  for (const r of Object.values(run))
    printGoal(`${r.what}: ${r.measured_ms} ms against ${r.baseline_ms} ms → ${r.ratio}× (goal ≤ ${r.goal}×)`, r.met);
}

async function main() {
  const server = await startDevserver(['--seed-items', String(Math.max(60, LINES * 2))], { startTimeoutMs: 120_000 });
  try {
    const token = await apiSignIn(server.url, demoLogins.cashier, server.password);
    const codes = await sellableBarcodes(server, token, LINES);
    // The bills are never saved, so both runs find the same stock.
    const plain = entries(await measure(server, codes, demoLogins.cashier, false), '');
    const margin = entries(await measure(server, codes, demoLogins.admin, true), ', margin panel shown');
    const report = { lines: LINES, samples: SAMPLES, ...plain, margin_panel: margin };
    print(plain);
    print(margin);
    mkdirSync(path.dirname(outFile), { recursive: true });
    writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  } finally {
    await server.stop();
  }
}

await main();
