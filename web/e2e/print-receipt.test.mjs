// A receipt printed from the page inside a stand-in of the desktop host, sent to a network
// printer that is a TCP listener of this test: the page signs in, saves the printer settings
// through PUT /company, builds the receipt of a saved sale and of an estimate with the
// session's company, and hands the bytes to the stand-in's print_tcp, which writes them over a
// real loopback socket. The received bytes must equal what Node builds from the same JSON.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { apiSignIn, demoLogins, launchBrowser, startDevserver, startPrinter, withLimit } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, '..');
const saleJson = JSON.parse(readFileSync(path.join(webRoot, 'test/escpos/fixtures/sale-two-rates.json'), 'utf8'));
const outDir = path.join(webRoot, 'test-results/receipts');

/** The page's print modules bundled into one script, served only to this test's page. */
async function buildPageScript() {
  const { build } = await import('vite');
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-print-'));
  const entry = path.join(dir, 'entry.ts');
  writeFileSync(
    entry,
    `import * as print from ${JSON.stringify(path.join(webRoot, 'src/print/index.ts'))};\n` +
      `import { calcSaleTotals } from ${JSON.stringify(path.join(webRoot, 'src/core/sales/totals.ts'))};\n` +
      `(window as any).printHarness = { print, calcSaleTotals };\n`,
  );
  await build({
    root: dir,
    configFile: false,
    logLevel: 'error',
    // The print modules now hold React components; a library build leaves React's
    // process.env checks in place, which a page has no process for.
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir: path.join(dir, 'out'),
      emptyOutDir: true,
      lib: { entry, formats: ['iife'], name: 'printHarnessBundle', fileName: () => 'harness.js' },
    },
  });
  const script = readFileSync(path.join(dir, 'out/harness.js'), 'utf8');
  rmSync(dir, { recursive: true, force: true });
  return script;
}


/** Writes a job to the printer over a real socket, as the host's print_tcp does. */
function writeToPrinter(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port }, () => socket.end(bytes, resolve));
    socket.on('error', reject);
  });
}

const env = {};

before(async () => {
  env.server = await startDevserver();
  env.browser = await launchBrowser();
  env.printer = await startPrinter(9107);
  env.script = await buildPageScript();
  const { createServer } = await import('vite');
  env.vite = await createServer({
    root: webRoot,
    configFile: false,
    logLevel: 'error',
    server: { middlewareMode: true, hmr: false, watch: null },
    appType: 'custom',
  });
  env.print = await env.vite.ssrLoadModule(path.join(webRoot, 'src/print/index.ts'));
  env.totals = await env.vite.ssrLoadModule(path.join(webRoot, 'src/core/sales/totals.ts'));
  env.decoder = await env.vite.ssrLoadModule(path.join(webRoot, 'test/escpos/decoder.ts'));
  env.render = await env.vite.ssrLoadModule(path.join(webRoot, 'test/escpos/render-png.ts'));
});

after(async () => {
  await env.vite?.close();
  await env.printer?.close();
  await env.browser?.close();
  await env.server?.stop();
});

/** The receipts as Node builds them from the same JSON and session. */
function nodeReceipts(session) {
  const p = env.print;
  const settings = session.company.settings;
  const printer = p.resolvePrinterSettings(settings);
  const shop = p.shopBlock(session.company, session.branch, settings.bill_format);
  const sale = p.printTimeCopy(p.saleToPrintDoc(saleJson, saleJson.change), settings, 'gst', 'original');
  const caption = p.numberCaption(sale, settings.bill_format);
  const cart = {
    bill_date: '2026-12-17',
    customer_name: 'Walk-in',
    lines: saleJson.items.map((i) => ({ name: i.item_name, pack_size: i.item.pack_size, batch_no: i.batch_no, expiry: i.expiry_date, quantity: i.quantity, mrp: i.mrp, rate: i.rate, discount_percent: i.discount_percent, gst_rate: i.gst_rate })),
  };
  const estimate = p.printTimeCopy(p.cartToPrintDoc(cart, env.totals.calcSaleTotals(cart.lines, 5), p.ESTIMATE_EXTRA), settings, 'gst', 'original');
  return {
    printer,
    cart,
    sale: p.buildEscPosReceipt(sale, shop, printer, {
      kick: p.shouldKickDrawer(sale, printer),
      numberCaption: caption.caption,
      number: caption.value,
    }),
    estimate: p.buildEscPosReceipt(estimate, shop, printer),
  };
}

test('a sale and an estimate printed from the page reach a network printer byte for byte', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  const sent = [];
  await page.exposeFunction('printTcpToTest', async (args) => {
    assert.deepEqual(Object.keys(args), ['host', 'port', 'data']);
    const bytes = Buffer.from(args.data, 'base64');
    env.decoder.decodeEscPos(bytes);
    sent.push(args);
    await writeToPrinter(args.port, bytes);
    return null;
  });
  await page.addInitScript(() => {
    window.qvHost = {
      core: {
        invoke: (command, args) =>
          command === 'print_tcp' ? window.printTcpToTest(args) : Promise.reject(`Command ${command} not found`),
      },
    };
  });
  const harnessUrl = env.server.url + '/print-harness.html';
  await page.route(harnessUrl, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>print harness</title><body></body>' }),
  );
  await page.goto(harnessUrl);
  await page.addScriptTag({ content: env.script });

  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const result = await page.evaluate(
    async ({ token, port, sale }) => {
      const { print, calcSaleTotals } = window.printHarness;
      const call = async (method, path, body) => {
        const r = await fetch('/api/v1' + path, {
          method,
          headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json', Accept: 'application/json' },
          body: body ? JSON.stringify(body) : undefined,
        });
        return { status: r.status, body: await r.json() };
      };
      const saved = await call('PUT', '/company', {
        settings: { printers: { mode: 'network', host: '127.0.0.1', port, paper: 80 } },
      });
      if (saved.status !== 200) return { error: saved };
      const session = (await call('GET', '/auth/me')).body;
      const settings = session.company.settings;
      const printer = print.resolvePrinterSettings(settings);
      const shop = print.shopBlock(session.company, session.branch, settings.bill_format);
      const doc = print.printTimeCopy(print.saleToPrintDoc(sale, sale.change), settings, 'gst', 'original');
      const caption = print.numberCaption(doc, settings.bill_format);
      await print.sendToPrinter(
        print.buildEscPosReceipt(doc, shop, printer, {
          kick: print.shouldKickDrawer(doc, printer),
          numberCaption: caption.caption,
          number: caption.value,
        }),
        printer,
      );
      const cart = {
        bill_date: '2026-12-17',
        customer_name: 'Walk-in',
        lines: sale.items.map((i) => ({ name: i.item_name, pack_size: i.item.pack_size, batch_no: i.batch_no, expiry: i.expiry_date, quantity: i.quantity, mrp: i.mrp, rate: i.rate, discount_percent: i.discount_percent, gst_rate: i.gst_rate })),
      };
      const estimate = print.printTimeCopy(print.cartToPrintDoc(cart, calcSaleTotals(cart.lines, 5), print.ESTIMATE_EXTRA), settings, 'gst', 'original');
      await print.sendToPrinter(print.buildEscPosReceipt(estimate, shop, printer), printer);
      return { session, direct: print.canPrintDirect(printer) };
    },
    { token, port: env.printer.port, sale: saleJson },
  );
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  assert.equal(result.direct, true);
  assert.deepEqual(result.session.company.settings.printers, { mode: 'network', host: '127.0.0.1', port: env.printer.port, paper: 80 });

  const expected = nodeReceipts(result.session);
  const saleJob = await env.printer.nextJob();
  const estimateJob = await env.printer.nextJob();
  assert.equal(sent.length, 2);
  assert.deepEqual(sent.map((s) => [s.host, s.port]), [['127.0.0.1', env.printer.port], ['127.0.0.1', env.printer.port]]);
  assert.equal(saleJob.toString('hex'), Buffer.from(expected.sale).toString('hex'));
  assert.equal(estimateJob.toString('hex'), Buffer.from(expected.estimate).toString('hex'));

  const saleOps = env.decoder.decodeEscPos(saleJob);
  assert.ok(saleOps.ops.some((op) => op.op === 'drawer'), 'a cash sale opens the drawer');
  assert.equal(saleOps.lines[0], result.session.company.name.slice(0, 24), 'the header is the session company');
  const estimateOps = env.decoder.decodeEscPos(estimateJob);
  assert.ok(estimateOps.lines.includes('ESTIMATE - not a tax invoice'));
  assert.ok(!estimateOps.ops.some((op) => op.op === 'drawer'));

  mkdirSync(outDir, { recursive: true });
  writeFileSync(path.join(outDir, 'e2e-sale-80mm.png'), env.render.renderReceiptPng(saleJob, { paper: 80 }));
  writeFileSync(path.join(outDir, 'e2e-estimate-80mm.png'), env.render.renderReceiptPng(estimateJob, { paper: 80 }));
  await page.close();
});
