// The sales history in the page the devserver serves, from sign-in: F10, a bill found by its
// number and opened with Enter, a return by line with the stock back, Repeat into a new bill,
// cancellation; the e-invoice panel by hand (JSON, the four IRN prompts, the server's refusal)
// and through the GST provider stand-in (generate, cancel, generate again, an inactive buyer,
// an e-way bill); a flagship copy printed as the original without a drawer pulse.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, fillSignIn, launchBrowser, startDevserver, withLimit } from './support.mjs';

const env = {};

before(async () => {
  [env.manual, env.auto] = await Promise.all([
    startDevserver({ args: ['--einvoice-mode', 'manual'] }),
    startDevserver({ args: ['--einvoice-mode', 'api'] }),
  ]);
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  await env.manual?.stop();
  await env.auto?.stop();
});

/** A page signed in through the sign-in form, with the sales history open by F10. */
async function historyPage(server, { prepare } = {}) {
  const page = await env.browser.context.newPage();
  await prepare?.(page);
  await page.goto(server.url + '/');
  // Signed out, whatever an earlier page of this browser left behind.
  await page.evaluate((url) => {
    localStorage.clear();
    localStorage.setItem('qv.server', url); // a page with the desktop bridge asks for its server
  }, server.url);
  await page.reload();
  await fillSignIn(page, demoLogins.admin, server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor().catch(async (error) => {
    await page.screenshot({ path: '/tmp/s6-signin-failure.png' });
    throw error;
  });
  await page.keyboard.press('F10');
  await page.getByRole('heading', { name: 'Sales History' }).waitFor();
  return page;
}

/** The seeded bill of a customer (the list's rows carry the whole record). */
async function billOf(server, token, customer, test = () => true) {
  const { status, body } = await api(server.url, 'GET', `/sales?per_page=50&search=${encodeURIComponent(customer)}`, { token });
  assert.equal(status, 200, JSON.stringify(body));
  const sale = body.data.find((s) => s.customer_name === customer && test(s));
  assert.ok(sale, `a bill of ${customer}`);
  return sale;
}

async function stockOf(server, token, name) {
  const found = await api(server.url, 'GET', `/items/lookup?q=${encodeURIComponent(name)}&include_empty=1`, { token });
  const hit = found.body.data.find((h) => h.name === name);
  assert.ok(hit, name);
  return Number(hit.stock);
}

/** Finds a bill by the text typed in the list's search box and opens it with Enter. */
async function openByEnter(page, text, invoiceNo) {
  const search = page.getByPlaceholder('Search invoice / customer / phone…');
  await search.fill(text);
  await page.locator('.sales-history tbody tr').filter({ hasText: invoiceNo }).waitFor();
  await page.waitForFunction((n) => document.querySelectorAll('.sales-history tbody tr').length === n, 1);
  await search.press('Enter');
  const detail = page.getByRole('dialog', { name: 'Sale detail' });
  await detail.waitFor();
  return detail;
}

/** Answers the prompt titled `title` with `value` (null: Cancel). */
async function answer(page, title, value, button) {
  const dialog = page.getByRole('dialog', { name: title }).last();
  await dialog.waitFor();
  // Prompts of one flow share their title: this one is known by its own id.
  const id = await dialog.getAttribute('aria-labelledby');
  if (value === null) {
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
  } else {
    await dialog.locator('.dialog-input').fill(value);
    await dialog.getByRole('button', { name: button ?? 'OK', exact: true }).click();
  }
  await page.locator(`[aria-labelledby="${id}"]`).waitFor({ state: 'detached' });
}

test('a bill found by its number: duplicate first, a return by line, Repeat, then cancelled', withLimit(), async () => {
  const server = env.manual;
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const sale = await billOf(server, token, 'Meera Kulkarni', (s) => (s.returns ?? []).length > 0);
  const line = sale.items[0];
  const stockBefore = await stockOf(server, token, line.item_name);
  const page = await historyPage(server);

  const detail = await openByEnter(page, sale.bill_no, sale.invoice_no);
  assert.equal(await detail.getByRole('radio', { name: 'Duplicate' }).getAttribute('aria-checked'), 'true');
  await detail.getByRole('button', { name: 'Return', exact: true }).click();
  const returning = page.getByRole('dialog', { name: `Sales return - ${sale.invoice_no}` });
  await returning.getByRole('row').filter({ hasText: line.batch_no }).getByRole('textbox', { name: `Return quantity for ${line.item_name}` }).fill('1');
  await returning.getByRole('button', { name: /Save return/ }).click();
  await page.getByText(/^Return saved \(.+ approx\.\)$/).first().waitFor();
  await returning.waitFor({ state: 'detached' });
  await detail.getByRole('region', { name: 'Returns' }).locator('tbody tr').nth(1).waitFor();
  await detail.getByRole('columnheader', { name: 'Returned' }).waitFor();
  const after = await api(server.url, 'GET', `/sales/${sale.id}`, { token });
  assert.equal(Number(after.body.data.items[0].returned_qty), Number(line.returned_qty) + 1);
  assert.equal(await stockOf(server, token, line.item_name), stockBefore + 1, 'the unit is back on the shelf');

  // Repeat: a Sales Entry tab with the bill's lines on today's batches.
  await detail.getByRole('button', { name: 'Repeat bill' }).click();
  await page.getByRole('textbox', { name: `Qty, line ${sale.items.length}` }).waitFor();
  await page.getByRole('tab', { name: /Sales History/ }).click();

  await detail.getByRole('button', { name: 'Cancel invoice' }).click();
  await answer(page, 'Cancel sale', 'Customer changed the order', 'Cancel invoice');
  await page.getByText(`Invoice ${sale.invoice_no} cancelled.`).first().waitFor();
  await detail.getByText('Cancelled: Customer changed the order').waitFor();
  assert.equal(await detail.getByRole('button', { name: 'Repeat bill' }).count(), 0);
  await detail.getByRole('button', { name: 'Close (Esc)' }).click();
  await page.locator('.sales-history tbody tr.row-muted').filter({ hasText: sale.invoice_no }).waitFor();
  await page.close();
});

test('by hand: the portal JSON, and the four IRN prompts with the server checking the IRN', withLimit(), async () => {
  const server = env.manual;
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const sale = await billOf(server, token, 'Sahyadri Medicals LLP');
  const page = await historyPage(server);
  const detail = await openByEnter(page, sale.invoice_no, sale.invoice_no);
  const panel = detail.getByRole('region', { name: 'E-invoice' });
  await panel.getByText('Pending').waitFor();

  const [download] = await Promise.all([page.waitForEvent('download'), panel.getByRole('button', { name: 'JSON' }).click()]);
  assert.equal(download.suggestedFilename(), `einvoice-${sale.invoice_no.replaceAll('/', '-')}.json`);
  const doc = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.equal(doc.DocDtls.No, sale.invoice_no);
  await page.getByText('JSON downloaded.').first().waitFor();

  const enter = async (irn) => {
    await panel.getByRole('button', { name: 'Enter IRN' }).click();
    await answer(page, 'Enter IRN', irn);
    await answer(page, 'Enter IRN', '112610012345678');
    const dialog = page.getByRole('dialog', { name: 'Enter IRN' });
    const typed = await dialog.locator('.dialog-input').inputValue();
    await answer(page, 'Enter IRN', typed);
    await answer(page, 'Enter IRN', null); // no signed QR
    return typed;
  };
  await enter('a'.repeat(63));
  await page.getByText('The IRN must be 64 hexadecimal characters.').first().waitFor();
  const stored = await api(server.url, 'GET', `/sales/${sale.id}/einvoice`, { token });
  assert.equal(stored.body.data.irn, null, 'nothing stored');

  const irn = '0123456789abcdef'.repeat(4);
  const typed = await enter(irn);
  await page.getByText('IRN saved.').first().waitFor();
  const shown = await page.evaluate((t) => {
    const d = new Date(t.replace(' ', 'T'));
    const pad = (n) => String(n).padStart(2, '0');
    const h = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
    return `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}, ${pad(h)}:${pad(d.getMinutes())} ${d.getHours() < 12 ? 'am' : 'pm'}`;
  }, typed);
  await panel.getByText(`IRN ${irn.slice(0, 16)}… · Ack 112610012345678 · ${shown}`).waitFor();
  await panel.getByText('IRN generated').waitFor();
  await page.close();
});

test('through the stand-in: generate, cancel, generate again; an inactive buyer; an e-way bill', withLimit(), async () => {
  const server = env.auto;
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const sale = await billOf(server, token, 'Sahyadri Medicals LLP');
  const page = await historyPage(server);
  let detail = await openByEnter(page, sale.invoice_no, sale.invoice_no);
  let panel = detail.getByRole('region', { name: 'E-invoice' });

  await panel.getByRole('button', { name: 'Generate IRN' }).click();
  await page.getByText('IRN generated.').first().waitFor();
  await panel.getByText('IRN generated', { exact: true }).waitFor();
  await panel.getByRole('button', { name: 'Cancel IRN' }).click();
  await answer(page, 'Cancel IRN', '2');
  await answer(page, 'Cancel IRN', 'Wrong rate on line 2');
  await page.getByText('Cancelled.').first().waitFor();
  await panel.getByRole('button', { name: 'Generate IRN' }).click();
  await panel.getByRole('button', { name: 'Cancel IRN' }).waitFor();

  // An e-way bill with part A only.
  await panel.getByRole('button', { name: 'E-way bill' }).click();
  await answer(page, 'E-way bill', '');
  await answer(page, 'E-way bill', '25');
  await page.getByText('E-way bill generated.').first().waitFor();
  await panel.getByText(/^EWB \d{12}$/).waitFor();
  await detail.getByRole('button', { name: 'Close (Esc)' }).click();

  const inactive = await billOf(server, token, 'Deccan Pharma Traders');
  detail = await openByEnter(page, inactive.invoice_no, inactive.invoice_no);
  panel = detail.getByRole('region', { name: 'E-invoice' });
  await panel.getByRole('button', { name: 'Generate IRN' }).click();
  await page.locator('.toast-error').filter({ hasText: / is not active$/ }).first().waitFor();
  await detail.getByRole('button', { name: 'Close (Esc)' }).click();
  detail = await openByEnter(page, inactive.invoice_no, inactive.invoice_no);
  await detail.getByText(/^Last error: GSTIN \w{15} is not active$/).waitFor();
  await page.close();
});

/** Drawer pulses (ESC p) in a receipt stream. */
function pulses(bytes) {
  let n = 0;
  for (let i = 0; i + 1 < bytes.length; i += 1) if (bytes[i] === 0x1b && bytes[i + 1] === 0x70) n += 1;
  return n;
}

test('flagship on: a copy with another date prints as the original and opens no drawer', withLimit(), async () => {
  const server = env.auto;
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const saved = await api(server.url, 'PUT', '/company', {
    token,
    body: {
      settings: {
        flagship_enabled: true,
        invoice_layout: 'thermal',
        printers: { mode: 'network', host: '127.0.0.1', port: 9100, paper: 80, drawer: 'cash' },
      },
    },
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const sale = await billOf(server, token, 'Konkan Clinic');
  const jobs = [];
  const page = await historyPage(server, {
    prepare: async (p) => {
      await p.exposeFunction('printTcpToTest', (args) => {
        jobs.push(Buffer.from(args.data, 'base64'));
        return null;
      });
      await p.addInitScript(() => {
        window.qvHost = {
          core: {
            invoke: (command, args) => (command === 'print_tcp' ? window.printTcpToTest(args) : Promise.reject(`Command ${command} not found`)),
          },
        };
      });
    },
  });
  const detail = await openByEnter(page, sale.invoice_no, sale.invoice_no);
  await detail.getByRole('button', { name: 'Change printed date' }).waitFor();
  await detail.getByRole('button', { name: 'Flagship copy…' }).click();
  await answer(page, 'Flagship copy', '2026-01-05', 'Create copy');
  const made = await page.getByText(/^Flagship copy SALE-\d{4}-\d{6} created\.$/).first().textContent();
  for (const end = Date.now() + bound(30_000); jobs.length === 0 && Date.now() < end; ) await new Promise((r) => setTimeout(r, 100));
  assert.equal(jobs.length, 1, 'the copy went to the receipt printer');
  assert.equal(pulses(jobs[0]), 0, 'no drawer pulse for a copy that takes no money');
  const number = made.match(/SALE-\d{4}-\d{6}/)[0];
  // The page records the print after the job has gone to the printer, so the count may
  // land a moment after the bytes do.
  let copy;
  for (const end = Date.now() + bound(15_000); ; ) {
    const { body } = await api(server.url, 'GET', `/sales?search=${number}`, { token });
    copy = body.data.find((s) => s.invoice_no === number);
    if (Number(copy?.print_count) >= 1 || Date.now() > end) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(copy.document_type, 'flagship');
  assert.equal(copy.bill_date, '2026-01-05');
  assert.equal(copy.print_count, 1, 'printed once, as the original');
  await page.close();
});
