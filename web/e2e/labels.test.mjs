// Labels and printers in the page the devserver serves: a label template made from a preset,
// the labels of a received purchase printed through the browser and read back from the PDF
// (size, texts and every barcode), the same labels sent raw to a label queue of a private
// CUPS scheduler through the host's native command table and sent again from the Print
// Center, and the Printers screen's test receipt, drawer pulse and refused port.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { startPrivateCupsd } from '../../tests/printing/private_cupsd.mjs';
import { injectHost, loadDecoder, needsRunner, startRunner } from './host-runner.mjs';
import { capturePrints, mmToPt, nthPrint, renderPdf } from './print-capture.mjs';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, startPrinter, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (e) => {
  e.token = await apiSignIn(e.server.url, demoLogins.admin, e.server.password);
});


const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1.5, `${label}: ${actual} pt, expected ${expected} pt`);
const ok = (reply, status = 200) => {
  assert.equal(reply.status, status, JSON.stringify(reply.body));
  return reply.body;
};

async function idNamed(collection, name) {
  const body = ok(await api(env.server.url, 'GET', `/${collection}?search=${encodeURIComponent(name)}&per_page=50`, { token: env.token }));
  const row = body.data.find((r) => r.name === name);
  assert.ok(row, `${name} in ${collection}`);
  return row.id;
}

/** The templates by name. */
async function templates() {
  return ok(await api(env.server.url, 'GET', '/labels/templates', { token: env.token })).data;
}

let purchase = null;

/** A purchase of 10 + 2 free strips of an item with 10 tablets a strip, booked once. */
async function receivedPurchase() {
  if (purchase) return purchase;
  const item = await idNamed('items', 'Paracip 500 Tablet');
  ok(await api(env.server.url, 'PUT', `/items/${item}`, { token: env.token, body: { conversion_factor: 10 } }));
  const supplier = await idNamed('suppliers', 'Pune Pharma Distributors');
  const today = new Date().toISOString().slice(0, 10);
  const body = ok(
    await api(env.server.url, 'POST', '/purchases', {
      token: env.token,
      body: {
        supplier_id: supplier,
        invoice_no: 'E2E-LBL-1',
        invoice_date: today,
        items: [
          { item_id: item, batch_no: 'E2E-LB-1', expiry_date: '2029-01-31', quantity: 10, free_qty: 2, purchase_rate: 100, mrp: 150, sale_rate: 140, discount_percent: 0, gst_rate: 12 },
        ],
      },
    }),
    201,
  );
  purchase = body.data;
  return purchase;
}

async function signedInPage({ host } = {}) {
  const page = await env.browser.context.newPage();
  if (host) await injectHost(page, host);
  await capturePrints(page);
  await openSignedIn(page, { server: env.server.url, token: env.token });
  return page;
}

/** The codes zbarimg reads off every page of the PDF, rasterised at 600 dpi. */
function barcodesOf(pdfFile) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-zbar-'));
  try {
    execFileSync('pdftoppm', ['-r', '600', '-png', pdfFile, path.join(dir, 'p')]);
    const pages = readdirSync(dir).filter((f) => f.endsWith('.png')).sort();
    return pages.map((f) => {
      const out = execFileSync('zbarimg', ['-q', '--raw', path.join(dir, f)], { encoding: 'utf8' });
      return out.trim().split('\n').filter(Boolean);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('templates: a preset made a roll shows its print width, is saved as the default and takes the star', withLimit(), async () => {
  const page = await signedInPage();
  try {
    const screen = await openModule(page, 'label-templates');
    await screen.getByLabel('New from preset…').selectOption({ label: 'A4 sheet 3 × 8 (70 × 37 mm)' });
    await screen.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByText('Template created').first().waitFor();
    await screen.getByText(/page 210×297 mm/).waitFor();
    await screen.getByLabel('Media').selectOption('roll');
    await screen.getByText(/print width [\d.]+ mm/).waitFor();
    await screen.getByRole('textbox', { name: 'Name', exact: true }).fill('E2E roll');
    await screen.getByLabel('Default template').check();
    await screen.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Label template saved').first().waitFor();

    const list = screen.getByRole('list', { name: 'Label templates' });
    await list.getByRole('listitem').filter({ hasText: 'E2E roll' }).getByLabel('default').waitFor();
    assert.equal(await list.getByLabel('default').count(), 1, 'one star');
    const stored = (await templates()).find((t) => t.name === 'E2E roll');
    assert.equal(stored.is_default, true);
    assert.equal(stored.config.media, 'roll');
    assert.equal(stored.config.page_height, stored.config.label_height, 'a roll page is one label high');
    assert.equal((await templates()).filter((t) => t.is_default).length, 1);
  } finally {
    await page.close();
  }
});

test('purchase labels: received plus free by pack or loose unit; printed at the template size with readable batch codes', withLimit(), async () => {
  const bought = await receivedPurchase();
  const roll = (await templates()).find((t) => t.name === 'Roll 50 × 25 mm');
  const page = await signedInPage();
  try {
    const screen = await openModule(page, 'labels', { purchase_id: bought.id });
    await screen.getByText(`Purchase ${bought.entry_no} · Inv E2E-LBL-1`).waitFor();
    const qty = screen.getByLabel('Labels of Paracip 500 Tablet');
    assert.equal(await qty.inputValue(), '12');
    await screen.getByLabel('Labels per').selectOption('unit');
    assert.equal(await qty.inputValue(), '120');
    await screen.getByLabel('Labels per').selectOption('pack');
    assert.equal(await qty.inputValue(), '12');
    await screen.getByLabel(/^Template/).selectOption(String(roll.id));
    await screen.getByText('12 label(s) · 12 row(s)').waitFor();

    await screen.getByRole('button', { name: 'Print', exact: true }).click();
    const snap = await nthPrint(page, 1);
    const pdf = await renderPdf(env.browser.context, snap, barcodesOf);
    near(pdf.widthPt, mmToPt(50), 'width');
    near(pdf.heightPt, mmToPt(25), 'height');
    assert.match(pdf.info, /Pages:\s+12\b/);
    assert.match(pdf.text, /Paracip 500/);
    assert.match(pdf.text, /MRP/);

    const batch = ok(await api(env.server.url, 'GET', `/inventory/batches?search=E2E-LB-1`, { token: env.token })).data.find((b) => b.batch_no === 'E2E-LB-1');
    assert.ok(batch?.barcode, 'the print assigned the batch its code');
    const codes = pdf.read;
    assert.equal(codes.length, 12);
    for (const [i, page] of codes.entries()) assert.deepEqual(page, [batch.barcode], `page ${i + 1}`);
    const found = ok(await api(env.server.url, 'GET', `/items/lookup?q=${encodeURIComponent(batch.barcode)}`, { token: env.token }));
    assert.equal(found.data[0]?.matched_batch_id, batch.id);
  } finally {
    await page.close();
  }
});

test('thermal printer: the TSPL file reaches the label queue as downloaded, and the Print Center sends it again', withLimit(needsRunner()), async (t) => {
  const cups = await startPrivateCupsd({ queues: ['Receipt', 'Label'], defaultQueue: 'Receipt' });
  if (!cups) return t.skip('no private CUPS scheduler');
  const runner = startRunner(cups.env);
  const bought = await receivedPurchase();
  const roll = (await templates()).find((x) => x.name === 'Roll 50 × 25 mm');
  assert.equal(roll.config.printer, '', 'the template names no printer');
  const current = ok(await api(env.server.url, 'GET', '/integrations/printers', { token: env.token })).data;
  ok(await api(env.server.url, 'PUT', '/integrations/printers', { token: env.token, body: { ...current, label_printer: 'Label' } }));
  const page = await signedInPage({ host: runner });
  try {
    const screen = await openModule(page, 'labels', { purchase_id: bought.id });
    await screen.getByLabel('Labels of Paracip 500 Tablet').waitFor();
    await screen.getByLabel(/^Template/).selectOption(String(roll.id));
    const thermal = screen.getByRole('button', { name: 'Thermal printer' });
    assert.equal(await thermal.getAttribute('title'), 'Send TSPL raw to Label');
    await thermal.click();
    await page.getByText('12 label(s) sent to Label').first().waitFor();
    const [sent] = await cups.documents('Label', 1);
    assert.ok(sent, 'the label queue received the job');

    const jobs = ok(await api(env.server.url, 'GET', '/print-jobs?per_page=5', { token: env.token })).data;
    const job = jobs.find((j) => j.title === '12 label(s) - TSPL');
    assert.ok(job, JSON.stringify(jobs));
    assert.equal(job.target, 'direct');
    assert.equal(job.printer, 'Label');
    const download = await fetch(`${env.server.url}/api/v1/labels/jobs`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${env.token}` },
      body: JSON.stringify({ ...job.payload.body, format: 'tspl' }),
    });
    assert.equal(download.status, 200);
    assert.match(download.headers.get('content-disposition') ?? '', /filename="labels-12\.prn"/);
    const file = Buffer.from(await download.arrayBuffer());
    assert.ok(sent.equals(file), 'the queue holds the TSPL download byte for byte');

    const center = await openModule(page, 'print-center');
    await center.getByRole('row').filter({ hasText: '12 label(s) - TSPL' }).first().getByRole('button', { name: 'Reprint' }).click();
    const again = await cups.documents('Label', 2);
    assert.equal(again.length, 2);
    assert.ok(again[1].equals(file), 'the reprint sends the same file');
    assert.equal((await cups.documents('Receipt', 0)).length, 0, 'nothing went to the receipt queue');
  } finally {
    await page.close();
    await runner.stop();
    await cups.stop();
  }
});

test('printers: both queues listed, a test receipt and an unsaved drawer pulse reach the printer, port 80 is refused', withLimit(needsRunner()), async (t) => {
  const cups = await startPrivateCupsd({ queues: ['Receipt', 'Label'], defaultQueue: 'Receipt' });
  if (!cups) return t.skip('no private CUPS scheduler');
  const runner = startRunner(cups.env);
  const printer = await startPrinter(9100);
  const { decodeEscPos, hex } = await loadDecoder();
  const page = await signedInPage({ host: runner });
  try {
    const screen = await openModule(page, 'printers');
    const options = page.locator('#qv-printers option');
    await options.nth(1).waitFor({ state: 'attached' });
    const listed = await options.evaluateAll((all) => all.map((o) => ({ name: o.value, label: o.getAttribute('label') })));
    assert.deepEqual(listed.map((o) => o.name).sort(), ['Label', 'Receipt']);
    assert.equal(listed.find((o) => o.label === 'default')?.name, 'Receipt');

    await screen.getByLabel('How to print').selectOption('network');
    await screen.getByLabel('Printer IP / host').fill('127.0.0.1');
    await screen.getByRole('textbox', { name: /^Port/ }).fill(String(printer.port));
    await screen.getByLabel('Paper width').selectOption('58');
    await screen.getByRole('button', { name: 'Print test receipt' }).click();
    const receipt = decodeEscPos(await printer.nextJob());
    await page.getByText('Test receipt sent.').first().waitFor();
    assert.ok(receipt.lines.includes('TEST PRINT'), receipt.lines.join('\n'));
    assert.equal(Math.max(...receipt.lines.map((l) => l.length)), 32);
    assert.equal(receipt.ops.filter((op) => op.op === 'drawer').length, 0);

    await screen.getByLabel('Drawer connector').selectOption('1');
    await screen.getByRole('button', { name: 'Open drawer now' }).click();
    assert.equal(hex(await printer.nextJob()), '1B 40 1B 74 13 1B 70 01 19 FA');
    await page.getByText('Drawer pulse sent.').first().waitFor();
    const stored = ok(await api(env.server.url, 'GET', '/integrations/printers', { token: env.token })).data;
    assert.notEqual(stored.drawer_pin, 1, 'the pulse used the unsaved form');

    await screen.getByRole('textbox', { name: /^Port/ }).fill('80');
    await screen.getByRole('button', { name: 'Save' }).click();
    await screen.getByText('The port must be a whole number from 9100 to 9199.').waitFor();
    assert.equal(await screen.getByRole('textbox', { name: /^Port/ }).inputValue(), '80');
    assert.equal(await screen.getByLabel('Printer IP / host').inputValue(), '127.0.0.1');
    assert.equal(ok(await api(env.server.url, 'GET', '/integrations/printers', { token: env.token })).data.port, stored.port);
  } finally {
    await page.close();
    await printer.close();
    await runner.stop();
    await cups.stop();
  }
});
