// The print centre in the page the devserver serves: a logged bill of the seeded invoice is
// reprinted from the queue as a duplicate on the page of each bill format, the sale's print
// count goes up and the summary follows; the printed page is rendered to PDF and read back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { injectHost, loadDecoder, needsRunner, startRunner } from './host-runner.mjs';
import { api, apiSignIn, bound, demoLogins, fillSignIn, startPrinter, useDevserverAndBrowser, withLimit } from './support.mjs';
import { capturePrints, mmToPt, nthPrint, renderPdf } from './print-capture.mjs';

const env = await useDevserverAndBrowser();

const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1.5, `${label}: ${actual} pt, expected ${expected} pt`);

async function seededInvoice(token) {
  const list = await api(env.server.url, 'GET', '/sales?search=SALE-DEMO-0001&per_page=5', { token });
  assert.equal(list.status, 200, JSON.stringify(list.body));
  const row = list.body.data.find((s) => s.invoice_no === 'SALE-DEMO-0001');
  assert.ok(row, 'seeded invoice');
  const one = await api(env.server.url, 'GET', `/sales/${row.id}`, { token });
  assert.equal(one.status, 200);
  return one.body.data;
}

/** Waits until no job is pending or printing; answers the summary. */
async function settledSummary(token) {
  let body = null;
  for (const end = Date.now() + bound(120_000); Date.now() < end; ) {
    ({ body } = await api(env.server.url, 'GET', '/print-jobs?per_page=1', { token }));
    if (!body.summary.pending && !body.summary.printing) return body.summary;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`print jobs never settled: ${JSON.stringify(body?.summary)}`);
}

const summaryText = (s) => `${s.pending} pending · ${s.printing} printing · ${s.completed} completed · ${s.failed} failed`;

// Each case: the company's settings while printing, the logged job's format, and which number
// the layout prints (the HTML receipt prints the invoice number).
const CASES = [
  { name: 'a4-half', settings: { bill_format: { theme: 'modern', page: 'a4_half' } }, format: 'bill', number: 'bill' },
  { name: 'dot-matrix', settings: { bill_format: { theme: 'dot_matrix', page: 'dot_matrix_10x6' } }, format: 'bill', number: 'bill' },
  { name: 'receipt', settings: { printer_paper_width: 80 }, format: 'receipt', number: 'invoice' },
];

let shared = null;

/** The admin's page with the print centre open, shared by the cases below. */
async function printCenterPage() {
  if (shared) return shared;
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await capturePrints(page);
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  const menu = page.getByRole('navigation', { name: 'Main menu' });
  await menu.getByRole('button', { name: 'Utilities' }).click();
  await menu.getByRole('button', { name: 'Print Center', exact: true }).click();
  await page.getByRole('heading', { name: 'Print Center' }).waitFor();
  shared = { page, token };
  return shared;
}

/** Logs a finished print of the seeded invoice in the case's format, reprints it from the queue. */
async function reprintCase(c) {
  const { page, token } = await printCenterPage();
  // The page reads the bill format from its session: store it, then reload.
  const put = await api(env.server.url, 'PUT', '/company', { token, body: { settings: c.settings } });
  assert.equal(put.status, 200, JSON.stringify(put.body));
  const sale = await seededInvoice(token);
  const title = `Bill check ${c.name}`;
  const logged = await api(env.server.url, 'POST', '/print-jobs', {
    token,
    body: { kind: 'invoice', title, total_units: 1, status: 'completed', payload: { sale_id: sale.id, format: c.format, copy: 'original', kind: 'gst' } },
  });
  assert.equal(logged.status, 201, JSON.stringify(logged.body));
  const before = await settledSummary(token);

  await page.reload();
  await page.evaluate(() => (window.__qvPrints.length = 0));
  await page.getByRole('heading', { name: 'Print Center' }).waitFor();
  await page.getByTestId('print-summary').filter({ hasText: summaryText(before) }).waitFor();
  await page.getByRole('row').filter({ hasText: title }).getByRole('button', { name: 'Reprint' }).click();
  const snap = await nthPrint(page, 1);
  await page.getByText('Sent to the printer.').first().waitFor();

  assert.match(snap.text, /DUPLICATE COPY/, c.name);
  const after = await seededInvoice(token);
  assert.equal(after.print_count, sale.print_count + 1, `${c.name}: print_count`);
  const summary = await settledSummary(token);
  assert.equal(summary.completed, before.completed + 2, `${c.name}: the reprinted job and the print's own job`);
  await page.getByRole('button', { name: 'Refresh' }).click();
  await page.getByTestId('print-summary').filter({ hasText: summaryText(summary) }).waitFor();

  const pdf = await renderPdf(env.browser.context, snap);
  assert.match(pdf.text, /DUPLICATE COPY/, `${c.name}: ${pdf.text}`);
  const number = c.number === 'bill' ? sale.bill_no : sale.invoice_no;
  assert.ok(number, `${c.name}: the sale has its number`);
  assert.ok(pdf.text.includes(String(number)), `${c.name}: number ${number} in\n${pdf.text}`);
  const net = Number(sale.net_amount);
  const netTexts = [net.toFixed(2), net.toLocaleString('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 })];
  assert.ok(netTexts.some((t) => pdf.text.includes(t)), `${c.name}: net ${netTexts.join(' / ')} in\n${pdf.text}`);
  return { snap, pdf };
}

test('a4_half: a queue reprint prints a duplicate on A4 and counts it', withLimit(), async () => {
  const { pdf } = await reprintCase(CASES[0]);
  near(pdf.widthPt, mmToPt(210), 'width');
  near(pdf.heightPt, mmToPt(297), 'height');
  assert.match(pdf.info, /\(A4\)/);
});

test('dot-matrix: a queue reprint prints a duplicate on 254 x 152 mm', withLimit(), async () => {
  const { pdf } = await reprintCase(CASES[1]);
  near(pdf.widthPt, mmToPt(254), 'width');
  near(pdf.heightPt, mmToPt(152), 'height');
});

let receipt = null;

test('receipt: a queue reprint prints the 80 mm HTML receipt as a duplicate', withLimit(), async () => {
  receipt = await reprintCase(CASES[2]);
  assert.match(receipt.snap.html, /class="receipt[^"]*\bw80\b/);
});

// A roll receipt is asked for as "80mm auto"; the page takes the measured height of the bill.
test('receipt: the PDF page is 80 mm wide', withLimit(), () => {
  assert.ok(receipt, 'the receipt case ran');
  near(receipt.pdf.widthPt, mmToPt(80), 'width');
});

test('close the page', withLimit(), async () => {
  await shared?.page.close();
});

// ---- The receipt printer inside the desktop host ----

test(
  'receipt printer: a queue reprint reaches the network printer as a duplicate without a drawer pulse; a refusal falls back to the dialog',
  withLimit(needsRunner()),
  async () => {
    const { decodeEscPos } = await loadDecoder();
    const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
    const runner = startRunner();
    const printer = await startPrinter(9101);
    const page = await env.browser.context.newPage();
    try {
      const current = await api(env.server.url, 'GET', '/integrations/printers', { token });
      const settings = { ...current.body.data, mode: 'network', host: '127.0.0.1', port: printer.port, drawer: 'every', auto_cut: true };
      assert.equal((await api(env.server.url, 'PUT', '/integrations/printers', { token, body: settings })).status, 200);
      assert.equal((await api(env.server.url, 'PUT', '/company', { token, body: { settings: { bill_format: { number_label: 'bill_no' } } } })).status, 200);
      const sale = await seededInvoice(token);
      const title = 'Bill check receipt printer';
      const logged = await api(env.server.url, 'POST', '/print-jobs', {
        token,
        body: { kind: 'invoice', title, total_units: 1, status: 'completed', payload: { sale_id: sale.id, format: 'receipt', copy: 'original', kind: 'gst' } },
      });
      assert.equal(logged.status, 201);

      await injectHost(page, runner);
      await capturePrints(page);
      await page.goto(env.server.url + '/');
      // The browser profile may still hold the session of the cases above.
      const signIn = page.getByLabel(/^Phone \/ Email/);
      await page.getByRole('button', { name: 'User menu' }).or(signIn).first().waitFor();
      if (await signIn.isVisible()) await fillSignIn(page, demoLogins.admin, env.server.password);
      await page.getByRole('button', { name: 'User menu' }).waitFor();
      assert.equal(await page.evaluate(() => typeof window.qvHost?.invoke), 'function');
      const menu = page.getByRole('navigation', { name: 'Main menu' });
      const item = menu.getByRole('button', { name: 'Print Center', exact: true });
      if (!(await item.isVisible())) await menu.locator('button.nav-group', { hasText: 'Utilities' }).click();
      await item.click();
      await page.getByRole('heading', { name: 'Print Center' }).waitFor();

      const row = page.getByRole('row').filter({ hasText: title });
      await row.getByRole('button', { name: 'Reprint' }).click();
      const receipt = decodeEscPos(await printer.nextJob());
      await page.getByText('Sent to the printer.').first().waitFor();
      const text = receipt.lines.join('\n');
      assert.match(text, /DUPLICATE COPY/);
      assert.ok(text.includes(String(sale.bill_no)), `bill number ${sale.bill_no} in\n${text}`);
      assert.match(text, /NET/);
      assert.ok(receipt.ops.some((op) => op.op === 'cut'), 'the paper is cut');
      assert.equal(receipt.ops.filter((op) => op.op === 'drawer').length, 0, 'a reprint never opens the drawer');
      assert.equal(await page.evaluate(() => window.__qvPrints.length), 0, 'no print dialog');

      // Nobody listens any more: the receipt goes through the print dialog instead.
      await printer.close();
      await page.getByRole('row').filter({ hasText: title }).first().getByRole('button', { name: 'Reprint' }).click();
      const shown = await nthPrint(page, 1);
      assert.match(shown.text, /DUPLICATE COPY/);
      assert.match(shown.html, /class="receipt/);
    } finally {
      await page.close();
      await printer.close().catch(() => undefined);
      await runner.stop();
    }
  },
);
