// Benchmark "Billing grid": the counter billing screen of the built page (dist-web, or
// QV_WEB_ROOT) against a devserver with the demo shop, signed in as the cashier. Measures in
// the same run:
//   - keystroke to paint in a Qty cell: from the key's keydown to the frame after the line
//     changed, on a 150-line bill against a 1-line bill (goal under 3×);
//   - scan to focused Qty: a 13-digit batch barcode typed in one burst plus Enter, from the
//     Enter to the focus in the line's Qty cell (the screen's 20 ms focus delay included),
//     against a bare fetch of the same /items/lookup address from the page (goal under 1.5×).
// Medians and ratios are printed and saved as JSON; goals are reported, never asserted.
//   node bench/billing-grid.mjs
//   QV_BENCH_SMOKE=1 node bench/billing-grid.mjs      30 lines, 3 keystrokes and scans
//   QV_BENCH_LINES / QV_BENCH_SAMPLES override the size and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { demoLogins, launchBrowser, repoRoot, startDevserver } from '../web/e2e/support.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const LINES = Number(process.env.QV_BENCH_LINES ?? (smoke ? 30 : 150));
const SAMPLES = Number(process.env.QV_BENCH_SAMPLES ?? (smoke ? 3 : 20));
const KEY_GOAL = 3;
const SCAN_GOAL = 1.5;
// A batch of the demo shop with a barcode and plenty of stock ("Paracip 500 Tablet", B01A).
const BARCODE = '8901000000000';
const SEARCH = 'Scan Barcode or Enter Name / Composition…';
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/billing-grid.json');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length === 0 ? NaN : s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => +x.toFixed(2);

const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
const waitForFocus = (page, label) =>
  page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);

// ---- In the page ----

/** Arms one measurement: keydown of the next key to the frame after the cell's input event. */
function armKeystroke() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    const onKey = () => {
      start = performance.now();
    };
    window.addEventListener('keydown', onKey, { capture: true, once: true });
    document.addEventListener(
      'input',
      () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0)),
      { capture: true, once: true },
    );
  });
}

/** Arms one measurement: Enter's keydown to the focus of a Qty cell. */
function armScan() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    const onKey = (event) => {
      if (event.key === 'Enter') start = performance.now();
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

/** A bare round trip of the lookup the scan makes, with the page's own token. */
async function bareLookup(code) {
  const token = localStorage.getItem('qv.token');
  const branch = localStorage.getItem('qv.branch');
  const started = performance.now();
  const response = await fetch(`/api/v1/items/lookup?q=${encodeURIComponent(code)}&limit=15`, {
    headers: { Authorization: `Bearer ${token}`, ...(branch ? { 'X-Branch-Id': branch } : {}), Accept: 'application/json' },
  });
  await response.json();
  return performance.now() - started;
}

// ---- Driving ----

async function signIn(page, server) {
  await page.goto(server.url + '/');
  await page.getByLabel(/^Phone \/ Email/).fill(demoLogins.cashier);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole('button', { name: 'Login' }).click();
  await page.getByRole('tab', { name: /Sales Entry/ }).waitFor();
  await waitForFocus(page, SEARCH);
}

async function scanOnce(page) {
  await page.keyboard.type(BARCODE);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-col') === 'qty');
}

/** Keystrokes into the first line's Qty cell: select its text, then one digit measured. */
async function keystrokes(page) {
  const out = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    await page.getByRole('textbox', { name: 'Qty, line 1', exact: true }).focus();
    await page.keyboard.press('Control+A');
    await page.evaluate(armKeystroke);
    await page.keyboard.press(String(1 + (i % 2)));
    out.push(await page.evaluate(() => window.__bench));
  }
  return out;
}

async function main() {
  const server = await startDevserver();
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1366, height: 800 });
    await signIn(page, server);

    // A 1-line bill.
    await scanOnce(page);
    const small = await keystrokes(page);

    // Scans: the same batch again each time (Enter in the cell returns to the search).
    const scans = [];
    const fetches = [];
    for (let i = 0; i < SAMPLES; i += 1) {
      await page.keyboard.press('Enter');
      await waitForFocus(page, SEARCH);
      await page.evaluate(armScan);
      await page.keyboard.type(BARCODE);
      await page.keyboard.press('Enter');
      scans.push(await page.evaluate(() => window.__bench));
      fetches.push(await page.evaluate(bareLookup, BARCODE));
    }

    // The same line copied until the bill has LINES lines.
    await page.getByRole('textbox', { name: 'Qty, line 1', exact: true }).focus();
    for (let n = 1; n < LINES; n += 1) {
      await page.keyboard.press('Control+D');
      await waitForFocus(page, `Qty, line ${n + 1}`);
    }
    if ((await focusedLabel(page)) !== `Qty, line ${LINES}`) throw new Error('the bill did not grow');
    const large = await keystrokes(page);

    const report = {
      lines: LINES,
      samples: SAMPLES,
      keystroke: {
        one_line_ms: ms(median(small)),
        many_lines_ms: ms(median(large)),
        ratio: ms(median(large) / median(small)),
        goal: KEY_GOAL,
      },
      scan: {
        scan_to_qty_ms: ms(median(scans)),
        bare_lookup_ms: ms(median(fetches)),
        ratio: ms(median(scans) / median(fetches)),
        goal: SCAN_GOAL,
      },
    };
    console.log(
      `keystroke to paint: 1 line ${report.keystroke.one_line_ms} ms, ${LINES} lines ${report.keystroke.many_lines_ms} ms, ` +
        `ratio ${report.keystroke.ratio} (goal < ${KEY_GOAL})`,
    );
    console.log(
      `scan to focused Qty ${report.scan.scan_to_qty_ms} ms, bare lookup ${report.scan.bare_lookup_ms} ms, ` +
        `ratio ${report.scan.ratio} (goal < ${SCAN_GOAL})`,
    );
    mkdirSync(path.dirname(outFile), { recursive: true });
    writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  } finally {
    await browser.close();
    await server.stop();
  }
}

await main();
