// Two branches of the demo shop: Main sends Camp ten strips of a batch (submitted, approved,
// dispatched, the challan printed), Camp receives seven with one damaged, a user without the
// receive right cannot; a rack is counted by scanning and posted; the item query shows an
// item with its keys and offers Retry when the list fails.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, apiSignIn, demoLogins, fillSignIn, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';
import { capturePrints, nthPrint } from './print-capture.mjs';

const env = {};
before(async () => {
  env.server = await startDevserver();
  env.browser = await launchBrowser();
  env.campBrowser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await env.page.setViewportSize({ width: 1366, height: 768 });
  await capturePrints(env.page);
  await env.page.goto(env.server.url + '/');
  await fillSignIn(env.page, demoLogins.admin, env.server.password);
  await env.page.locator('.workspace').waitFor();
});
after(async () => {
  await env.browser?.close();
  await env.campBrowser?.close();
  await env.server?.stop();
});

const call = (method, path, body, token = env.token) => api(env.server.url, method, path, { token, body });
const toast = (page, text) => page.locator('.toast', { hasText: text });

async function batch(batchNo, token = env.token) {
  const { body } = await call('GET', `/inventory/batches?batch_no=${batchNo}&include_empty=1`, undefined, token);
  const row = body.data.find((b) => b.batch_no === batchNo);
  assert.ok(row, `batch ${batchNo}: ${JSON.stringify(body)}`);
  return row;
}

/** Types into the item search of `scope` and waits until the list shows `hit`. */
async function search(scope, placeholder, text, hit) {
  const box = scope.getByPlaceholder(placeholder);
  await box.fill(text);
  await scope.locator('.item-search-list', { hasText: hit }).waitFor();
  return box;
}

test('Main sends Camp a batch: submitted, approved, dispatched, and its challan', withLimit(), async () => {
  const { page } = env;
  const screen = await openModule(page, 'stock-transfers');
  await screen.getByRole('button', { name: 'New transfer' }).click();
  const editor = page.getByRole('dialog', { name: 'New stock transfer' });
  await editor.locator('select').first().selectOption({ label: 'Camp Branch (CAMP)' });
  await search(editor, 'Add item from this branch stock (name / barcode)…', 'Scanwell', 'Scanwell 10 Tablet');
  await editor.locator('.item-search-list').getByText('Scanwell 10 Tablet').first().click();
  const row = editor.getByRole('row').filter({ hasText: 'Scanwell 10 Tablet' });
  const picker = row.getByLabel('Batch');
  await picker.locator('option', { hasText: 'SW-101' }).waitFor({ state: 'attached' });
  await picker.selectOption(await picker.locator('option', { hasText: 'SW-101' }).getAttribute('value'));
  await row.getByLabel('Qty').fill('10');
  await editor.getByRole('button', { name: 'Save & submit' }).click();
  await toast(page, 'Transfer submitted for approval').waitFor();

  const detail = page.getByRole('dialog').filter({ hasText: /^Transfer TRF-/ });
  await detail.getByLabel('Approved').waitFor();
  assert.equal(await detail.getByLabel('Approved').inputValue(), '10');
  await detail.getByRole('button', { name: 'Approve' }).click();
  await toast(page, 'Transfer approved.').waitFor();
  await detail.getByRole('button', { name: 'Dispatch' }).click();
  const prompt = page.getByRole('dialog', { name: 'Dispatch transfer' });
  await prompt.getByRole('button', { name: 'Dispatch' }).click();
  await toast(page, 'Transfer dispatched.').waitFor();
  assert.equal((await batch('SW-101')).quantity, 2, 'Main gave 10 of 12');
  const list = await call('GET', '/transfers?status=dispatched');
  env.transfer = list.body.data[0];
  assert.equal(env.transfer.vehicle_no, null);

  await detail.getByRole('button', { name: 'Challan' }).click();
  const printed = await nthPrint(page, 1);
  assert.match(printed.text, /STOCK TRANSFER CHALLAN/);
  assert.match(printed.text, /SW-101/);
  assert.match(printed.text, /Value at cost; stock transfer between branches of the same company - not a sale\./);
  assert.match(printed.pageRule, /size: a4/i);
  await page.keyboard.press('Escape');
  await detail.waitFor({ state: 'detached' });
});

test('Camp receives 7 with 1 damaged; a user without the receive right cannot', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, 'camp@example.com', env.server.password);
  const page = await env.campBrowser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await openSignedIn(page, { server: env.server.url, token });
  const screen = await openModule(page, 'stock-transfers', { tab: 'incoming' });
  await screen.getByRole('tab', { name: 'Incoming', selected: true }).waitFor();
  await screen.getByRole('cell', { name: env.transfer.transfer_no }).dblclick();
  const detail = page.getByRole('dialog').filter({ hasText: /^Transfer TRF-/ });
  await detail.getByLabel('Received').fill('7');
  await detail.getByLabel('Damaged').fill('1');
  await detail.getByRole('button', { name: 'Receive' }).click();
  await toast(page, 'Transfer received.').waitFor();
  await detail.getByText('partially received').waitFor();
  const loss = detail.locator('.transfer-totals .neg');
  assert.equal(await loss.textContent(), ' · Loss ₹ 72.00');
  assert.equal(await loss.evaluate((el) => getComputedStyle(el).color), await page.evaluate(() => {
    const probe = document.createElement('span');
    probe.className = 'neg';
    document.body.appendChild(probe);
    const color = getComputedStyle(probe).color;
    probe.remove();
    return color;
  }));
  const received = (await call('GET', `/transfers/${env.transfer.id}`, undefined, token)).body.data;
  assert.equal(received.status, 'partially_received');
  assert.equal((await batch('SW-101', token)).quantity, 7, 'Camp holds 7');
  await page.close();

  const viewerToken = await apiSignIn(env.server.url, 'campview@example.com', env.server.password);
  const viewer = await env.campBrowser.context.newPage();
  await openSignedIn(viewer, { server: env.server.url, token: viewerToken });
  const other = await call('POST', '/transfers', {
    from_branch_id: env.transfer.from_branch_id,
    to_branch_id: env.transfer.to_branch_id,
    submit: true,
    items: [{ item_id: received.items[0].item_id, batch_id: received.items[0].batch_id, quantity: 1 }],
  });
  assert.equal(other.status, 201, JSON.stringify(other.body));
  const id = other.body.data.id;
  assert.equal((await call('POST', `/transfers/${id}/approve`, { items: [] })).status, 200);
  assert.equal((await call('POST', `/transfers/${id}/dispatch`, {})).status, 200);
  const viewerScreen = await openModule(viewer, 'stock-transfers');
  await viewerScreen.getByRole('cell', { name: /TRF-/ }).first().dblclick();
  const dialog = viewer.getByRole('dialog').filter({ hasText: /^Transfer TRF-/ });
  await dialog.getByRole('button', { name: 'Challan' }).waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Receive' }).count(), 0);
  const refused = await call('POST', `/transfers/${id}/receive`, { items: [] }, viewerToken);
  assert.equal(refused.status, 403);
  await viewer.close();
});

test('a rack counted by scanning: qty per scan, the batch chooser, a cleared count, posting', withLimit(), async () => {
  const { page } = env;
  const screen = await openModule(page, 'stock-check');
  await screen.getByRole('button', { name: 'New stock check' }).click();
  const sheet = page.getByRole('dialog').filter({ hasText: /^SC-\d{4}-\d{4} - draft/ });
  await sheet.getByLabel('Qty per scan').fill('12');
  const placeholder = 'Scan barcode / batch label or type item…';
  const box = await search(sheet, placeholder, '8901000009902', 'Scanwell 10 Tablet');
  await box.press('Enter');
  const counted = sheet.getByRole('row').filter({ hasText: 'SW-102' }).getByLabel('Counted');
  await counted.waitFor();
  assert.equal(await counted.inputValue(), '12');

  await (await search(sheet, placeholder, '8901000009990', 'Scanwell 10 Tablet')).press('Enter');
  const chooser = page.getByRole('dialog', { name: 'Batch of Scanwell 10 Tablet' });
  await chooser.getByRole('row').filter({ hasText: 'SW-103' }).click();
  await chooser.waitFor({ state: 'detached' });
  assert.equal(await sheet.getByRole('row').filter({ hasText: 'SW-103' }).getByLabel('Counted').inputValue(), '12');

  let scans = 0;
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().includes('/scan')) scans += 1;
  });
  await counted.fill('');
  await counted.blur();
  assert.equal(await counted.inputValue(), '12', 'a cleared count comes back');
  assert.equal(scans, 0, 'a cleared count sends nothing');

  await sheet.getByRole('button', { name: 'Post differences' }).click();
  await page.getByRole('dialog').filter({ hasText: 'Post this stock check?' }).getByRole('button', { name: 'OK' }).click();
  await toast(page, 'Stock check posted').waitFor();
  assert.equal((await batch('SW-102')).quantity, 12);
  assert.equal((await batch('SW-103')).quantity, 12);
});

test('item query: the item of the tab, F6 for its sales, Retry after a failed list', withLimit(), async () => {
  const { page } = env;
  const item = (await batch('SW-101')).item_id;
  const screen = await openModule(page, 'item-query', { itemId: item });
  await screen.locator('.iq-card').getByText('Scanwell 10 Tablet').waitFor();
  await page.keyboard.press('F6');
  const sales = page.getByRole('dialog', { name: 'Previous sales (F6)' });
  await sales.waitFor();
  await page.keyboard.press('Escape');
  await sales.waitFor({ state: 'detached' });

  await page.route('**/api/v1/query/products**', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ message: 'Query failed' }) }),
  );
  await screen.getByRole('button', { name: 'Q', exact: true }).click();
  await screen.getByRole('button', { name: 'Retry' }).waitFor();
  await page.unroute('**/api/v1/query/products**');
  await screen.getByRole('button', { name: 'Retry' }).click();
  await screen.getByRole('button', { name: 'Retry' }).waitFor({ state: 'detached' });
});
