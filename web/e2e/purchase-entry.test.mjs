// Purchase entry in the page the devserver serves: an item without stock is refused at the
// counter; the store keeper keys a supplier's bill by keyboard and books it; the batch it
// makes is on sale at once with its stock and cost; the same bill again is refused naming
// its entry; the seeded partial purchase order is received.
//
// Seeded facts used (devserver/seed): the demo items; "Pune Pharma Distributors" with the
// partial order of "Paracip 500 Tablet" (100 ordered, 100 received) and "Amoxil 500 Capsule"
// (50 ordered, 20 received). The item without batches is made here by the store keeper.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { keyboardBill, openBillingAs, searchBox } from './outbox-support.mjs';
import { api, apiSignIn, demoLogins, fillSignIn, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (env) => {
  env.store = await apiSignIn(env.server.url, demoLogins.storeKeeper, env.server.password);
  env.cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  const made = await api(env.server.url, 'POST', '/items', {
    token: env.store,
    body: { name: 'Zincora 50 Tablet', pack_size: '10', gst_rate: 12, mrp: 150, sale_rate: 140, purchase_rate: 95 },
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  env.item = made.body.data;
});

const SEARCH = 'Add item - name / composition / barcode (Ctrl+K)';
const SUPPLIER = 'Pune Pharma Distributors';
const INVOICE = 'PPD/7781';

const activeLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
const waitForFocus = (page, label) => page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);
const lineRows = (page) => page.getByRole('table', { name: 'Purchase lines' }).locator('tbody tr[data-row-key]');

/** MM/YY of the month two years from now. */
function twoYearsAhead() {
  const d = new Date();
  return `${String(d.getMonth() + 1).padStart(2, '0')}/${String((d.getFullYear() + 2) % 100).padStart(2, '0')}`;
}

async function batchesOf(itemName, token) {
  const found = await api(env.server.url, 'GET', `/items/lookup?q=${encodeURIComponent(itemName)}&limit=15`, { token });
  assert.equal(found.status, 200, JSON.stringify(found.body));
  const item = found.body.data.find((i) => i.name === itemName);
  assert.ok(item, `${itemName} in the lookup`);
  return item.batches ?? [];
}

/** Waits until the open picker's list holds one option, the one named (a list of an earlier text may still show). */
const onlyOption = (page, text) =>
  page.waitForFunction((t) => {
    const options = [...document.querySelectorAll('[role="option"]')];
    return options.length === 1 && options[0].textContent.includes(t);
  }, text);

/** Picks the supplier by keyboard in the header's picker. */
async function chooseSupplier(page, name) {
  await page.getByRole('combobox', { name: 'Supplier' }).focus();
  await page.keyboard.type(name);
  await onlyOption(page, name);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.getByRole('tab', { name: `Purchase · ${name}` }).waitFor();
}

/** From the item search: the item by name and Enter; answers once its Batch cell has the focus. */
async function addItem(page, name, line) {
  await waitForFocus(page, SEARCH);
  await page.keyboard.type(name);
  await page.getByRole('grid', { name: 'Items found' }).getByText(name, { exact: true }).waitFor();
  await page.keyboard.press('Enter');
  await waitForFocus(page, `Batch, line ${line}`);
}

/** Types cells one after another, each followed by Enter. */
async function typeCells(page, texts) {
  for (const text of texts) {
    if (text !== '') await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  }
}

async function openEntry(page, token) {
  await openSignedIn(page, { server: env.server.url, token });
  const panel = await openModule(page, 'purchase-entry');
  await waitForFocus(page, SEARCH);
  return panel;
}

test('a supplier bill keyed by keyboard goes into stock once and sells at once', withLimit(), async () => {
  // 1. Nothing of the new item to sell yet.
  const counter = await env.browser.context.newPage();
  await counter.setViewportSize({ width: 1366, height: 800 });
  await openBillingAs(counter, env.server.url, { server: env.server.url, token: env.cashier });
  await searchBox(counter).focus();
  await counter.keyboard.type('Zincora');
  await counter.getByRole('grid', { name: 'Items found' }).getByText('Zincora 50 Tablet').waitFor();
  await counter.keyboard.press('Enter');
  await counter.getByText('Zincora 50 Tablet: no stock available (stock 0).').waitFor();
  await counter.close();

  // 2. The store keeper signs in and keys the bill.
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(env.server.url + '/');
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await fillSignIn(page, demoLogins.storeKeeper, env.server.password);
  await page.locator('.workspace').waitFor();
  await openModule(page, 'purchase-entry');
  await waitForFocus(page, SEARCH);

  await chooseSupplier(page, SUPPLIER);
  await page.keyboard.press('Tab');
  for (let i = 0; i < 3 && (await activeLabel(page)) !== 'Invoice no'; i += 1) await page.keyboard.press('Tab');
  assert.equal(await activeLabel(page), 'Invoice no');
  await page.keyboard.type(INVOICE);
  await page.keyboard.press('F2');
  await waitForFocus(page, 'Invoice date');
  await page.keyboard.press('Control+K');
  await waitForFocus(page, SEARCH);

  await addItem(page, 'Zincora 50 Tablet', 1);
  await typeCells(page, ['b-77x', twoYearsAhead(), '10', '2', '100', '10', '12', '150', '140']);
  await waitForFocus(page, SEARCH);
  assert.equal(await page.getByRole('textbox', { name: 'Batch, line 1' }).inputValue(), 'B-77X');
  const first = (await lineRows(page).nth(0).locator('td').allTextContents()).slice(11, 15);
  assert.deepEqual(first, ['900.00', '108.00', '1,008.00', '75.00']);

  await addItem(page, 'Cetrizap 10 Tablet', 2);
  await typeCells(page, ['ct-1', twoYearsAhead(), '5', '', '10']);
  await page.keyboard.press('Control+D');
  await waitForFocus(page, 'Batch, line 3');
  await typeCells(page, ['ct-2', twoYearsAhead(), '3']);
  assert.equal(await lineRows(page).count(), 3);

  await page.getByRole('textbox', { name: 'Other charges' }).focus();
  await page.keyboard.type('20');
  await page.getByRole('combobox', { name: 'Payment mode' }).selectOption('cash');
  await page.getByRole('button', { name: 'Full' }).focus();
  await page.keyboard.press('Enter');
  const totals = page.getByRole('complementary', { name: 'Totals' });
  const net = (await totals.locator('.pe-net .num').textContent()).replace(/[₹,\s]/g, '');
  // 1008 + 8 × 10 × 1.12 (89.60) + 20 = 1117.60 → 1118.
  assert.equal(net, '1118.00');
  assert.equal(await page.getByRole('textbox', { name: 'Paid amount' }).inputValue(), '1118.00');

  await page.keyboard.press('Control+S');
  const saved = page.getByText(new RegExp(`^Purchase saved - entry (PUR-\\d{4}-\\d{6}) \\(${INVOICE.replace('/', '\\/')}\\)$`));
  await saved.waitFor();
  const entryNo = /entry (\S+)/.exec(await saved.textContent())[1];
  await waitForFocus(page, 'Supplier');
  assert.equal(await lineRows(page).count(), 0);

  // 3. What the server keeps: one batch B-77X of 12 at cost 75, the net of the card, the rate.
  const batches = await batchesOf('Zincora 50 Tablet', env.store);
  assert.equal(batches.length, 1);
  assert.equal(batches[0].batch_no, 'B-77X');
  assert.equal(Number(batches[0].quantity), 12);
  assert.equal(Number(batches[0].cost), 75);
  const list = await api(env.server.url, 'GET', `/purchases?search=${encodeURIComponent(entryNo)}`, { token: env.store });
  assert.equal(list.status, 200, JSON.stringify(list.body));
  const row = list.body.data.find((p) => p.entry_no === entryNo);
  assert.ok(row, 'the saved purchase is listed');
  const stored = await api(env.server.url, 'GET', `/purchases/${row.id}`, { token: env.store });
  assert.equal(Number(stored.body.data.net_amount), Number(net));
  assert.equal(stored.body.data.items.length, 3);
  const rates = await api(env.server.url, 'GET', `/items/${env.item.id}/supplier-rates`, { token: env.store });
  assert.ok(rates.body.data.some((r) => r.supplier_name === SUPPLIER), JSON.stringify(rates.body));

  // 4. At the counter: the one batch without a chooser at 140; 13 is refused, 5 are sold.
  const till = await env.browser.context.newPage();
  await till.setViewportSize({ width: 1366, height: 800 });
  await openBillingAs(till, env.server.url, { server: env.server.url, token: env.cashier });
  await searchBox(till).focus();
  await till.keyboard.type('B-77X');
  await till.keyboard.press('Enter');
  await waitForFocus(till, 'Qty, line 1');
  assert.equal(await till.getByRole('dialog').count(), 0);
  assert.equal(await till.getByRole('textbox', { name: 'Rate, line 1' }).inputValue(), '140');
  await till.keyboard.type('13');
  await till.keyboard.press('Tab');
  assert.equal(await till.getByRole('textbox', { name: 'Qty, line 1' }).getAttribute('title'), 'Only 12 in stock (batch B-77X)');
  await till.getByRole('button', { name: 'Remove line 1' }).click();
  await searchBox(till).focus();
  assert.equal(await keyboardBill(till, [{ batch_no: 'B-77X', quantity: 5 }]), 'saved');
  await till.close();
  assert.equal(Number((await batchesOf('Zincora 50 Tablet', env.store))[0].quantity), 7);

  // 5. The same bill keyed again in another tab: refused naming the entry; nothing moves.
  const again = await env.browser.context.newPage();
  await again.setViewportSize({ width: 1366, height: 800 });
  await openEntry(again, env.store);
  await chooseSupplier(again, SUPPLIER);
  await again.getByRole('textbox', { name: 'Invoice no' }).fill(` ${INVOICE.toLowerCase()} `);
  await again.keyboard.press('Control+K');
  await addItem(again, 'Zincora 50 Tablet', 1);
  await typeCells(again, ['B-77X', twoYearsAhead(), '10', '2', '100']);
  await again.keyboard.press('Control+S');
  const problem = again.getByText(new RegExp(`^Invoice problem: .*${entryNo}\\.$`));
  await problem.waitFor();
  assert.match(await problem.textContent(), new RegExp(SUPPLIER));
  assert.equal(await lineRows(again).count(), 1);
  assert.equal(await again.getByRole('textbox', { name: 'Batch, line 1' }).inputValue(), 'B-77X');
  assert.equal(Number((await batchesOf('Zincora 50 Tablet', env.store))[0].quantity), 7);
  await again.close();
  await page.close();
});

test('the partial order fills what is still to come and is received on saving', withLimit(), async () => {
  const orders = await api(env.server.url, 'GET', '/purchase-orders?per_page=100', { token: env.store });
  assert.equal(orders.status, 200, JSON.stringify(orders.body));
  const partial = orders.body.data.find((o) => o.status === 'partial' && o.supplier?.name === SUPPLIER);
  assert.ok(partial, 'the seeded partial order');

  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await openEntry(page, env.store);
  await chooseSupplier(page, SUPPLIER);
  await page.getByRole('combobox', { name: 'Purchase order' }).focus();
  await page.keyboard.type(partial.po_no.slice(-3));
  await onlyOption(page, partial.po_no);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.getByText(`Loaded 2 line(s) from ${partial.po_no}. Enter batch & expiry for each.`).waitFor();
  await waitForFocus(page, 'Batch, line 1');
  const quantities = [];
  for (const line of [1, 2]) quantities.push(await page.getByRole('textbox', { name: `Qty, line ${line}` }).inputValue());
  // Paracip came in full (the ordered 100 again), Amoxil has 30 of 50 to come.
  assert.deepEqual(quantities, ['100', '30']);

  await page.getByRole('textbox', { name: 'Invoice no' }).fill('PPD/7790');
  await page.getByRole('textbox', { name: 'Batch, line 1' }).focus();
  await typeCells(page, ['PO-B1']);
  await page.getByRole('textbox', { name: 'Batch, line 2' }).focus();
  await typeCells(page, ['PO-B2']);
  await page.keyboard.press('Control+S');
  await page.getByText(/^Purchase saved - entry PUR-\d{4}-\d{6} \(PPD\/7790\)$/).waitFor();

  const after = await api(env.server.url, 'GET', `/purchase-orders/${partial.id}`, { token: env.store });
  assert.equal(after.status, 200);
  assert.equal(after.body.data.status, 'received');
  assert.deepEqual(
    after.body.data.items.map((l) => Number(l.received_qty)),
    [200, 50],
  );
  await page.close();
});
