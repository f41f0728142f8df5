// The short book and home delivery in the page the devserver serves: an item noted twice is
// merged, two ticked entries become draft purchase orders that the purchase orders list
// shows; a part-paid bill sent home, its unpaid part collected, closed as delivered, and the
// delivery man in the collection report.
//
// Seeded facts used (devserver/src/rules/deliveries.cpp): bill "HD-1" of 400 with 150 unpaid,
// out for delivery with Ramesh, and "HD-2" of 400, paid and delivered by Suresh.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, openModule, openSignedIn, pollUntil, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (env) => {
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
});

const SUPPLIER = 'Pune Pharma Distributors';
const ITEM = 'Paracip 500 Tablet';

async function newPage() {
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token: env.admin });
  return page;
}

/** Polls the server until `check` holds for an answer of `path`; answers that answer. */
const until = (path, check) => pollUntil(async () => (await api(env.server.url, 'GET', path, { token: env.admin })).body, check, path);

test('the short book merges an item noted twice and turns ticked entries into draft orders', withLimit(), async () => {
  const page = await newPage();
  const open = await api(env.server.url, 'GET', '/short-book?status=open&per_page=100', { token: env.admin });
  assert.ok(!open.body.data.some((e) => e.item_name === ITEM), `${ITEM} is not already in the short book`);
  const other = open.body.data.find((e) => e.item_id !== null && e.supplier?.name);
  assert.ok(other, 'the seed has an open entry of a master item with its supplier');

  const book = await openModule(page, 'short-book');
  const supplier = book.getByRole('combobox', { name: 'Supplier' });
  await supplier.fill(SUPPLIER.slice(0, 8));
  await page.getByRole('option', { name: new RegExp(SUPPLIER) }).first().click();
  await book.getByLabel('Quantity').fill('3');
  const search = book.getByPlaceholder('Add item to short book…');
  for (const toast of ['Added to short book', 'Quantity added to the existing entry']) {
    await search.fill(ITEM);
    await page.getByRole('grid', { name: 'Items found' }).getByText(ITEM, { exact: true }).click();
    await page.getByText(toast).first().waitFor();
  }
  const merged = await until('/short-book?status=open&per_page=100', (b) => b.data.some((e) => e.item_name === ITEM && e.quantity === 6));
  assert.equal(merged.data.filter((e) => e.item_name === ITEM).length, 1);

  await book.getByRole('checkbox', { name: `Select ${ITEM}` }).check();
  await book.getByRole('checkbox', { name: `Select ${other.item_name}` }).check();
  await book.getByRole('button', { name: 'Create PO (2)' }).click();
  await page.getByText('Draft purchase order(s) created').first().waitFor();

  await book.getByLabel('Status').selectOption({ label: 'Ordered' });
  const poNos = [];
  for (const name of [ITEM, other.item_name]) {
    const row = book.getByRole('row').filter({ hasText: name });
    const status = row.getByText(/^ordered · PO-/);
    await status.waitFor();
    poNos.push((await status.textContent()).replace('ordered · ', ''));
  }

  const orders = await openModule(page, 'purchase-orders');
  for (const poNo of new Set(poNos)) {
    const row = orders.getByRole('row').filter({ has: page.getByRole('cell', { name: poNo }) });
    await row.waitFor();
    assert.match(await row.textContent(), /draft/i);
  }
  await page.close();
});

test('a part-paid bill sent home: its unpaid part collected, then delivered and reported', withLimit(), async () => {
  const page = await newPage();
  // The seed's part-paid bill is already out; a second one of the same kind is made sendable
  // by returning the first, so the send dialog is the one that puts it out again.
  const out = await api(env.server.url, 'GET', '/deliveries?status=sent', { token: env.admin });
  const seeded = out.body.data.find((d) => d.sale?.invoice_no === 'HD-DEMO-1');
  assert.ok(seeded, 'the seed has the part-paid bill out for delivery');
  const back = await api(env.server.url, 'POST', `/deliveries/${seeded.id}/status`, { token: env.admin, body: { status: 'returned' } });
  assert.equal(back.status, 200, JSON.stringify(back.body));

  const screen = await openModule(page, 'home-delivery');
  await screen.getByRole('button', { name: 'Send bill for delivery' }).click();
  const send = page.getByRole('dialog', { name: 'Send bill for home delivery' });
  await send.getByLabel('Search bill').fill('HD-DEMO-1');
  const bill = send.locator('tr.hd-bill').filter({ hasText: 'due 150.00' });
  await bill.click();
  await send.getByLabel('Delivery man').fill('Mahesh');
  await send.getByLabel('Address').fill('4 Temple Street');
  await send.getByRole('button', { name: 'Send' }).click();
  await page.getByText('Bill sent for home delivery').first().waitFor();

  const row = screen.getByRole('row').filter({ hasText: 'Mahesh' });
  await row.getByRole('button', { name: 'Collect' }).click();
  let collect = page.getByRole('dialog', { name: /^Home Delivery collection - / });
  assert.equal(await collect.getByLabel('Amount (₹)').inputValue(), '150');
  await collect.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Collection recorded').first().waitFor();
  await collect.waitFor({ state: 'detached' });
  const sale = await until('/deliveries?status=sent', (b) => b.data.some((d) => d.delivery_man === 'Mahesh' && Number(d.sale?.balance_amount) === 0));
  assert.equal(sale.data.find((d) => d.delivery_man === 'Mahesh').collected_amount, 150);

  // The bill is paid now: the next collection starts at its net.
  await row.getByRole('button', { name: 'Collect' }).click();
  collect = page.getByRole('dialog', { name: /^Home Delivery collection - / });
  await page.waitForFunction(() => document.querySelector('input[name=amount]')?.value === '400', null, { timeout: bound(30_000) });
  await collect.getByRole('button', { name: 'Cancel' }).click();
  await collect.waitFor({ state: 'detached' });

  await row.getByRole('button', { name: 'Delivered' }).click();
  await until('/deliveries?status=delivered', (b) => b.data.some((d) => d.delivery_man === 'Mahesh'));

  await screen.getByRole('tab', { name: 'Home Delivery - Collection Report' }).click();
  const reported = screen.getByRole('row').filter({ hasText: 'Mahesh' });
  await reported.waitFor();
  assert.match(await reported.textContent(), /150/);
  await page.close();
});
