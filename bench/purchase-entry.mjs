// Benchmark "Purchase entry": the purchase entry of the built page (dist-web, or QV_WEB_ROOT)
// against a devserver with the demo shop, signed in as the store keeper. The bill is the
// seeded order of 100 lines (or its first LINES lines), each given a batch number. Measured in
// the same run, each against its baseline:
//   - keystroke in a Qty cell to the frame after it: line LINES of LINES against a 1-line bill
//     (goal ≤ 3×);
//   - loading the order from the picker to the focused Batch cell of its first line, against
//     the same reads made by a bare script in the page (the order and one GET per line, in
//     parallel; goal ≤ 1.5×);
//   - Ctrl+S to the "Purchase saved" toast, against a direct fetch of an equal body from the
//     page (goal ≤ 1.3×);
//   - the server's answer to a LINES-line POST /purchases against a 1-line one (goal ≤ 10×).
// Medians and ratios are printed and saved as JSON; goals are reported, never asserted.
//   node bench/purchase-entry.mjs
//   QV_BENCH_SMOKE=1 node bench/purchase-entry.mjs      3 lines, 1 sample
//   QV_BENCH_LINES / QV_BENCH_SAMPLES override the size and the count.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, repoRoot, startDevserver } from '../web/e2e/support.mjs';
import { median } from './lib/timing.mjs';
import { printGoal } from './lib/goal.mjs';

const smoke = process.env.QV_BENCH_SMOKE === '1';
const LINES = Math.min(100, Number(process.env.QV_BENCH_LINES ?? (smoke ? 3 : 100)));
const SAMPLES = Number(process.env.QV_BENCH_SAMPLES ?? (smoke ? 1 : 9));
const GOALS = { qty: 3, load: 1.5, save: 1.3, server: 10 };
const SEARCH = 'Add item - name / composition / barcode (Ctrl+K)';
const outFile = process.env.QV_BENCH_OUT ?? path.join(repoRoot, 'build/bench-results/purchase-entry.json');

const ms = (x) => +x.toFixed(2);
let invoiceSeq = 0;
const nextInvoice = () => `BENCH-${process.pid}-${++invoiceSeq}`;

/** The seeded open order with the most lines, read whole. */
async function bigOrder(server, token) {
  const list = await api(server.url, 'GET', '/purchase-orders?per_page=100', { token });
  if (list.status !== 200) throw new Error(`purchase orders: ${list.status}`);
  let best = null;
  for (const row of list.body.data ?? []) {
    if (!['draft', 'sent', 'partial'].includes(row.status)) continue;
    const one = await api(server.url, 'GET', `/purchase-orders/${row.id}`, { token });
    if (!best || (one.body.data.items ?? []).length > best.items.length) best = one.body.data;
  }
  if (!best || best.items.length < LINES) throw new Error(`no open order of ${LINES} lines in the seed`);
  return best;
}

/** A request body of `lines` lines of the order's items. */
function purchaseBody(order, lines, invoice) {
  return {
    supplier_id: order.supplier_id,
    invoice_no: invoice,
    invoice_date: new Date().toISOString().slice(0, 10),
    received_date: null,
    purchase_order_id: null,
    other_charges: 0,
    paid_amount: 0,
    payment_mode: null,
    notes: null,
    items: order.items.slice(0, lines).map((l, i) => ({
      item_id: l.item_id,
      batch_no: `BN${i + 1}`,
      expiry_date: null,
      mfg_date: null,
      quantity: Number(l.quantity) || 1,
      free_qty: 0,
      purchase_rate: Number(l.rate) || 1,
      mrp: 0,
      sale_rate: 0,
      discount_percent: 0,
      gst_rate: 12,
    })),
  };
}

// ---- In the page ----

/** Arms one measurement: the next keydown to the frame after the input event it causes. */
function armKeystroke() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    window.addEventListener('keydown', (event) => (start = event.timeStamp), { capture: true, once: true });
    document.addEventListener('input', () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0)), {
      capture: true,
      once: true,
    });
  });
}

/** Arms one measurement: the next Enter's keydown to the focus of the Batch cell of line 1. */
function armLoad() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    const onKey = (event) => {
      if (event.key === 'Enter') start = event.timeStamp;
    };
    window.addEventListener('keydown', onKey, { capture: true });
    const onFocus = (event) => {
      if (start === 0 || event.target?.getAttribute?.('aria-label') !== 'Batch, line 1') return;
      window.removeEventListener('keydown', onKey, { capture: true });
      document.removeEventListener('focusin', onFocus, true);
      resolve(performance.now() - start);
    };
    document.addEventListener('focusin', onFocus, true);
  });
}

/** Arms one measurement: Ctrl+S's keydown to the saved toast. */
function armSave() {
  window.__bench = new Promise((resolve) => {
    let start = 0;
    window.addEventListener('keydown', (event) => (start = event.timeStamp), { capture: true, once: true });
    const observer = new MutationObserver(() => {
      if (![...document.querySelectorAll('.toasts *')].some((el) => el.textContent?.startsWith('Purchase saved'))) return;
      observer.disconnect();
      resolve(performance.now() - start);
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

/**
 * The headers the page's client sends (token, branch, device), so that the bare requests ask
 * the server for the same work as the screen's.
 */
function pageHeaders() {
  const h = { Accept: 'application/json', Authorization: `Bearer ${localStorage.getItem('qv.token')}`, 'X-QV-Client': 'web' };
  const branch = localStorage.getItem('qv.branch');
  if (branch) h['X-Branch-Id'] = branch;
  const device = localStorage.getItem('qv.device');
  if (device) h['X-QV-Device'] = device;
  return h;
}

/** The order and its items read the way the screen reads them, timed in the page. */
async function bareReads({ orderId, base, headers }) {
  const get = (p) => fetch(`${base}/api/v1${p}`, { headers }).then((r) => r.json());
  const start = performance.now();
  const order = await get(`/purchase-orders/${orderId}`);
  await Promise.all(order.data.items.map((l) => get(`/items/${l.item_id}`).catch(() => null)));
  return performance.now() - start;
}

async function directSave({ body, base, headers }) {
  const start = performance.now();
  const r = await fetch(`${base}/api/v1/purchases`, {
    method: 'POST',
    headers: { ...headers, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  await r.json();
  if (r.status !== 201 && r.status !== 200) throw new Error(`direct save: ${r.status}`);
  return performance.now() - start;
}

// ---- Driving ----

const focusIs = (page, label) => page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);
const lineCount = (page) => page.locator('table[aria-label="Purchase lines"] tbody tr[data-row-key]').count();

/** Empties the screen by "Clear" (and its question when there are lines). */
async function clearScreen(page) {
  await page.locator('.page-actions').getByRole('button', { name: 'Clear', exact: true }).click();
  const discard = page.getByRole('button', { name: 'Discard' });
  if (await discard.count()) await discard.click();
  await page.waitForFunction(() => document.querySelectorAll('table[aria-label="Purchase lines"] tbody tr[data-row-key]').length === 0);
}

/** Waits until the open picker's list holds one option, the one named (a list of an earlier text may still show). */
const onlyOption = (page, text) =>
  page.waitForFunction((t) => {
    const options = [...document.querySelectorAll('[role="option"]')];
    return options.length === 1 && options[0].textContent.includes(t);
  }, text);

async function chooseSupplier(page, name) {
  await page.getByRole('combobox', { name: 'Supplier' }).focus();
  await page.keyboard.type(name);
  await onlyOption(page, name);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.getByRole('tab', { name: `Purchase · ${name}` }).waitFor();
}

/** Picks the order in the picker, measuring Enter to the focused first Batch cell. */
async function loadOrder(page, order) {
  await page.getByRole('combobox', { name: 'Purchase order' }).focus();
  await page.keyboard.press('Control+a');
  await page.keyboard.type(order.po_no);
  await onlyOption(page, order.po_no);
  await page.keyboard.press('ArrowDown');
  await page.evaluate(armLoad);
  await page.keyboard.press('Enter');
  const took = await page.evaluate(() => window.__bench);
  await page.waitForFunction((n) => document.querySelectorAll('table[aria-label="Purchase lines"] tbody tr[data-row-key]').length === n, order.items.length);
  return took;
}

/** Keeps the first `lines` lines, gives each a batch number and no MRP (no warnings). */
async function shapeLines(page, lines) {
  await page.evaluate((keep) => {
    const rows = [...document.querySelectorAll('table[aria-label="Purchase lines"] tbody tr[data-row-key]')];
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const put = (input, value) => {
      setter.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    rows.forEach((row, i) => {
      if (i >= keep) return;
      put(row.querySelector('input[data-col="batch_no"]'), `BN${i + 1}`);
      put(row.querySelector('input[data-col="mrp"]'), '');
    });
    for (const row of rows.slice(keep).reverse()) row.querySelector('button[aria-label^="Remove line"]').click();
  }, lines);
  await page.waitForFunction((n) => document.querySelectorAll('table[aria-label="Purchase lines"] tbody tr[data-row-key]').length === n, lines);
}

async function qtyKeystrokes(page, line) {
  const out = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    await page.getByRole('textbox', { name: `Qty, line ${line}`, exact: true }).focus();
    await page.keyboard.press('Control+a');
    await page.evaluate(armKeystroke);
    await page.keyboard.press(String(1 + (i % 2)));
    out.push(await page.evaluate(() => window.__bench));
  }
  return out;
}

async function main() {
  const server = await startDevserver({ startTimeoutMs: 120_000 });
  const browser = await launchBrowser();
  try {
    const token = await apiSignIn(server.url, demoLogins.storeKeeper, server.password);
    const order = await bigOrder(server, token);
    const supplier = (await api(server.url, 'GET', `/suppliers/${order.supplier_id}`, { token })).body.data.name;

    // The server alone: LINES lines against 1.
    const serverOne = [];
    const serverMany = [];
    for (let i = 0; i < SAMPLES; i += 1) {
      for (const [lines, into] of [
        [1, serverOne],
        [LINES, serverMany],
      ]) {
        const start = performance.now();
        const answer = await api(server.url, 'POST', '/purchases', { token, body: purchaseBody(order, lines, nextInvoice()) });
        into.push(performance.now() - start);
        if (answer.status !== 201 && answer.status !== 200) throw new Error(`POST /purchases: ${answer.status} ${JSON.stringify(answer.body)}`);
      }
    }

    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1366, height: 800 });
    await openSignedIn(page, { server: server.url, token });
    await openModule(page, 'purchase-entry');
    await focusIs(page, SEARCH);

    // One line from the item search: the baseline keystroke.
    await page.keyboard.type(order.items[0].item?.name ?? 'Paracip');
    await page.getByRole('grid', { name: 'Items found' }).waitFor();
    await page.keyboard.press('Enter');
    await focusIs(page, 'Batch, line 1');
    const qtyOne = await qtyKeystrokes(page, 1);
    await clearScreen(page);

    // The order: loaded from the picker, against the bare reads.
    await chooseSupplier(page, supplier);
    const loads = [];
    const bare = [];
    for (let i = 0; i < SAMPLES; i += 1) {
      if (i > 0) {
        await clearScreen(page);
        await chooseSupplier(page, supplier);
      }
      loads.push(await loadOrder(page, order));
      bare.push(await page.evaluate(bareReads, { orderId: order.id, base: server.url, headers: await page.evaluate(pageHeaders) }));
    }

    await shapeLines(page, LINES);
    const qtyMany = await qtyKeystrokes(page, LINES);

    // Saving: Ctrl+S to the toast, against a direct fetch of an equal body.
    const saves = [];
    const direct = [];
    for (let i = 0; i < SAMPLES; i += 1) {
      if (i > 0) {
        await chooseSupplier(page, supplier);
        await loadOrder(page, order);
        await shapeLines(page, LINES);
      }
      // Saved without the order, which stays open for the next sample.
      await page.locator('label').filter({ hasText: 'Purchase order' }).getByRole('button', { name: 'Clear' }).click();
      await page.getByRole('textbox', { name: 'Invoice no' }).fill(nextInvoice());
      await page.getByRole('textbox', { name: 'Qty, line 1', exact: true }).focus();
      await page.evaluate(armSave);
      await page.keyboard.press('Control+s');
      saves.push(await page.evaluate(() => window.__bench));
      await page.waitForFunction(() => document.querySelectorAll('table[aria-label="Purchase lines"] tbody tr[data-row-key]').length === 0);
      direct.push(await page.evaluate(directSave, { body: purchaseBody(order, LINES, nextInvoice()), base: server.url, headers: await page.evaluate(pageHeaders) }));
    }
    if ((await lineCount(page)) !== 0) throw new Error('the screen was not cleared after saving');

    const entry = (what, base, many, goal) => ({
      what,
      baseline_ms: ms(median(base)),
      measured_ms: ms(median(many)),
      ratio: ms(median(many) / median(base)),
      goal,
      met: median(many) / median(base) <= goal,
    });
    const report = {
      lines: LINES,
      samples: SAMPLES,
      qty_keystroke: entry(`Qty keystroke to next frame, line ${LINES} of ${LINES} against a 1-line bill`, qtyOne, qtyMany, GOALS.qty),
      order_load: entry(`order of ${order.items.length} lines, Enter to focused Batch cell, against the bare reads`, bare, loads, GOALS.load),
      save: entry(`Ctrl+S to the saved toast, ${LINES} lines, against a direct fetch`, direct, saves, GOALS.save),
      server_post: entry(`server POST /purchases, ${LINES} lines against 1`, serverOne, serverMany, GOALS.server),
    };
    for (const key of ['qty_keystroke', 'order_load', 'save', 'server_post']) {
      const r = report[key];
      printGoal(`${r.what}: ${r.measured_ms} ms against ${r.baseline_ms} ms → ${r.ratio}× (goal ≤ ${r.goal}×)`, r.met);
    }
    mkdirSync(path.dirname(outFile), { recursive: true });
    writeFileSync(outFile, JSON.stringify(report, null, 2) + '\n');
  } finally {
    await browser.close();
    await server.stop();
  }
}

await main();
