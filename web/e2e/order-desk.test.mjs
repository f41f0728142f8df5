// The order desk in the page the devserver serves: a patient order taken with an advance,
// moved along the scroll and billed with one button, and the prescriptions register's files,
// where an answer that is not a PDF or a plain image is downloaded and never run.
//
// Seeded facts used (devserver/seed/demo.json): the customer "City Care Hospital", the OTC
// medicine "Paracip 500 Tablet" in stock, the supplier "Pune Pharma Distributors".
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { capturePrints, nthPrint } from './print-capture.mjs';
import { api, apiSignIn, bound, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

test('a patient order with an advance, along the order scroll', withLimit(), async () => {
  const url = env.server.url;
  const token = await apiSignIn(url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await capturePrints(page);
  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (...args) => {
      window.__opened.push(args);
      return null;
    };
  });
  await openSignedIn(page, { server: url, token });

  const orders = await openModule(page, 'patient-orders');
  await orders.getByRole('button', { name: /New order/ }).click();
  const form = page.getByRole('dialog', { name: 'New patient order' });
  // The form puts the caret in its item search a moment after it opens; typing starts after
  // that, or the keys land in the search instead of the field they were meant for.
  await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder')?.startsWith('Add item from master'), null, {
    timeout: bound(30_000),
  });
  // A nameless order first: refused before sending, the typed values kept.
  await form.getByLabel('or Patient name').fill('Meena Iyer');
  await form.getByRole('button', { name: 'Save order' }).click();
  await page.getByText('Add at least one medicine to the order (search above or type a free-text item)').first().waitFor();
  assert.equal(await form.getByLabel('or Patient name').inputValue(), 'Meena Iyer');

  const customer = form.getByRole('combobox', { name: 'Patient (from master)' });
  await customer.fill('City Care');
  await page.getByRole('option', { name: /City Care Hospital/ }).first().click();
  await form.getByLabel('Mobile').fill('98765 43210');
  await form.getByPlaceholder(/^Add item from master/).fill('Paracip 500');
  await page.getByRole('grid', { name: 'Items found' }).getByText('Paracip 500 Tablet', { exact: true }).click();
  await form.getByText('Paracip 500 Tablet').waitFor();
  await form.getByLabel('Item not in master').fill('Imported insulin pen');
  await form.getByLabel('Item not in master').press('Enter');
  await form.getByText('(not in master)').waitFor();
  await form.getByLabel('Advance (₹)').fill('100');
  await form.getByRole('button', { name: 'Save order' }).click();
  const saved = page.getByText(/^Order ORD-\d{4}-\d{6} saved$/).first();
  await saved.waitFor();
  const orderNo = (await saved.textContent()).split(' ')[1];
  await form.waitFor({ state: 'detached' });

  const scroll = await openModule(page, 'order-scroll');
  await scroll.getByRole('button', { name: /^pending \(\d+\)$/ }).click();
  await scroll.getByRole('cell', { name: orderNo }).dblclick();
  const detail = page.getByRole('dialog', { name: `Order ${orderNo} - pending` });
  await detail.getByRole('button', { name: 'WhatsApp' }).click();
  await page.waitForFunction(() => window.__opened.length === 1, null, { timeout: bound(30_000) });
  const [[link, target, features]] = await page.evaluate(() => window.__opened);
  assert.match(link, /^https:\/\/wa\.me\/919876543210\?text=/);
  assert.equal(target, '_blank');
  assert.match(features, /noopener/);

  await detail.getByRole('button', { name: 'Print slip' }).click();
  const slip = await nthPrint(page, 1);
  assert.match(slip.html, /Advance received: ₹100\.00 \(cash\)/);

  // Ordered with a supplier, then arrived: each step closes the dialog and moves the order.
  await detail.getByRole('button', { name: 'Ordered' }).click();
  const picker = page.getByRole('dialog', { name: 'Ordered from supplier' });
  await picker.getByRole('combobox', { name: 'Supplier' }).fill('Pune Pha');
  await page.getByRole('option', { name: /Pune Pharma Distributors/ }).first().click();
  await picker.getByRole('button', { name: 'Mark ordered' }).click();
  await page.getByText('Marked ordered').first().waitFor();
  await detail.waitFor({ state: 'detached' });
  let stored = await api(url, 'GET', `/orders?search=${orderNo}`, { token });
  assert.equal(stored.body.data[0].status, 'ordered');
  assert.equal(stored.body.data[0].supplier?.name, 'Pune Pharma Distributors', JSON.stringify(stored.body.data[0]));
  assert.equal(stored.body.data[0].advance_amount, 100);

  await scroll.getByRole('button', { name: /^ordered \(\d+\)$/ }).click();
  await scroll.getByRole('cell', { name: orderNo }).dblclick();
  const ordered = page.getByRole('dialog', { name: `Order ${orderNo} - ordered` });
  assert.equal(await ordered.getByRole('button', { name: 'Ordered', exact: true }).count(), 0);
  await ordered.getByRole('button', { name: 'Arrived' }).click();
  await page.getByText('Marked arrived').first().waitFor();
  await ordered.waitFor({ state: 'detached' });

  // "Bill now" opens a billing tab of the order with its master line; the free-text one is named.
  const billed = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && /\/api\/v1\/orders\/\d+\/billed$/.test(request.url())) billed.push(request.url());
  });
  await scroll.getByRole('button', { name: /^arrived \(\d+\)$/ }).click();
  await scroll.getByRole('cell', { name: orderNo }).dblclick();
  const arrived = page.getByRole('dialog', { name: `Order ${orderNo} - arrived` });
  await arrived.getByRole('button', { name: 'Bill now' }).click();
  await page.getByRole('tab', { name: new RegExp(`^Bill ${orderNo}`) }).waitFor();
  await page.getByText('Not in item master (add manually): Imported insulin pen').first().waitFor();
  const lines = page.getByRole('table', { name: 'Bill lines' }).locator('tbody tr[data-row-key]');
  await lines.filter({ hasText: 'Paracip 500 Tablet' }).first().waitFor();
  assert.equal(await lines.count(), 1);
  await page.keyboard.press('Control+Enter');
  await page.getByRole('dialog', { name: /^Payment - ₹/ }).waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Tendered cash');
  await page.keyboard.press('Enter');
  const savedBill = page.getByRole('dialog', { name: 'Bill saved' });
  await savedBill.waitFor();

  const end = Date.now() + bound(30_000);
  let order;
  for (;;) {
    stored = await api(url, 'GET', `/orders?search=${orderNo}`, { token });
    order = stored.body.data[0];
    if (order.status === 'delivered' || Date.now() > end) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(order.status, 'delivered', JSON.stringify(order));
  assert.match(order.sale?.invoice_no ?? '', /\S/, JSON.stringify(order));
  const firstSale = order.sale.invoice_no;

  // A second bill from the same tab is a bill of its own: the order is not closed again.
  await savedBill.getByRole('button', { name: /^New bill/ }).click();
  await savedBill.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Scan Barcode or Enter Name / Composition…');
  await page.keyboard.type('B01A');
  await page.keyboard.press('Enter');
  await page.getByRole('textbox', { name: 'Qty, line 1' }).waitFor();
  await page.keyboard.press('Control+Enter');
  await page.getByRole('dialog', { name: /^Payment - ₹/ }).waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Tendered cash');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Bill saved' }).waitFor();
  stored = await api(url, 'GET', `/orders?search=${orderNo}`, { token });
  assert.equal(stored.body.data[0].sale?.invoice_no, firstSale);
  assert.equal(billed.length, 1, billed.join(', '));
});

test('a prescription file that is not a PDF or an image is downloaded, never run', withLimit(), async () => {
  const url = env.server.url;
  const token = await apiSignIn(url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: url, token });
  const list = await api(url, 'GET', '/prescriptions', { token });
  const withPng = list.body.data.find((p) => p.attachments.some((a) => a.mime === 'image/png'));
  assert.ok(withPng, 'the seed has a prescription with a PNG');

  // The server's answer for that file is swapped for a page whose script leaves a mark.
  await page.route('**/api/v1/attachments/*/download', (route) =>
    route.fulfill({
      status: 200,
      contentType: 'text/html',
      headers: { 'Content-Disposition': 'attachment; filename="scan.html"' },
      body: '<script>localStorage.setItem("qv.marker", "ran")</script>',
    }),
  );
  const register = await openModule(page, 'prescriptions', { id: withPng.id });
  assert.ok(register);
  const detail = page.getByRole('dialog', { name: 'Prescription' });
  const [download] = await Promise.all([page.waitForEvent('download'), detail.getByRole('button', { name: 'Open' }).first().click()]);
  assert.equal(download.suggestedFilename(), 'scan.html');
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.marker')), null);
  for (const other of page.context().pages()) assert.equal(await other.evaluate(() => localStorage.getItem('qv.marker')).catch(() => null), null);
});
