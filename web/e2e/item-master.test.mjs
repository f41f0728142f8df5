// A new, empty shop fills its masters from the default masters (after a backup it downloads),
// then keeps its items in the item master: the form's server checks, adoption, a delete, the
// small masters by type, and a user who may only look.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

const env = {};
before(async () => {
  env.server = await startDevserver({ seed: 'demo', args: ['--empty-shop'] });
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await env.page.setViewportSize({ width: 1366, height: 768 });
  await openSignedIn(env.page, { server: env.server.url, token: env.token });
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

const call = (method, path, body) => api(env.server.url, method, path, { token: env.token, body });
const toast = (text) => env.page.locator('.toast', { hasText: text });

test('default masters: backup and import, then again adds nothing', withLimit(), async () => {
  const { page } = env;
  const screen = await openModule(page, 'default-masters');
  await screen.getByText(/Your shop was created empty/).waitFor();
  await screen.getByRole('button', { name: /Take backup & import/ }).click();
  const confirm = page.getByRole('dialog');
  await confirm.getByText('Import the Quillmere default categories, companies (manufacturers), suppliers / distributors, medicines?').waitFor();
  const downloaded = page.waitForEvent('download');
  await confirm.getByRole('button', { name: 'Take backup & import' }).click();
  await toast('Added 3 medicines, 3 companies, 2 suppliers, 2 categories.').waitFor();
  const file = await downloaded;
  assert.match(file.suggestedFilename(), /^shop-backup-.*\.zip$/);
  const bytes = readFileSync(await file.path());
  assert.equal(bytes.readUInt32LE(0), 0x04034b50, 'a zip archive');
  await screen.getByText('Backups taken before an import:').waitFor();

  await screen.getByRole('button', { name: 'Import now' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Import now' }).click();
  await toast('Added 0 medicines, 0 companies, 0 suppliers, 0 categories.').waitFor();
});

test('item master: imported medicines without twins, the form, adoption and deletes', withLimit(), async () => {
  const { page } = env;
  const screen = await openModule(page, 'items');
  await screen.getByRole('cell', { name: 'Domizen 10 Tablet' }).first().waitFor();
  assert.equal(await screen.getByRole('row').filter({ hasText: 'Domizen 10 Tablet' }).count(), 1, 'no catalogue twin');

  await page.keyboard.press('F3');
  const form = page.getByRole('dialog');
  await form.getByText('New item').waitFor();
  await form.getByLabel(/^Brand/).fill('Own brand');
  await page.keyboard.press('Control+s');
  await form.getByText('The name field is required.').waitFor();
  assert.equal(await form.getByLabel(/^Brand/).inputValue(), 'Own brand', 'values kept');
  await form.getByLabel(/^Item name/).fill('Shop Own Tonic');
  await form.getByLabel(/^GST %/).selectOption('12');
  await page.keyboard.press('Control+s');
  await toast('Item saved').waitFor();
  await form.waitFor({ state: 'detached' });

  // A catalogue row: F4 takes it into the shop and opens its form.
  await screen.getByRole('cell', { name: 'Lukanex LC Tablet' }).click();
  await page.keyboard.press('F4');
  await toast('"Lukanex LC Tablet" added to your shop from the Quillmere masters.').waitFor();
  await page.getByRole('dialog').getByText('Edit item - Lukanex LC Tablet').waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  // The new item, without stock or history, goes.
  await screen.getByRole('cell', { name: 'Shop Own Tonic' }).click();
  await page.keyboard.press('Control+y');
  await page.getByRole('dialog').getByText('Delete item "Shop Own Tonic"?').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await toast('Item deleted').waitFor();
  assert.equal((await call('GET', '/items?search=Shop%20Own')).body.total, 0);
});

test('small masters open on the type asked for', withLimit(), async () => {
  const screen = await openModule(env.page, 'lookup-masters', { type: 'narration' });
  await screen.getByRole('heading', { name: 'Narration Master' }).waitFor();
});

test('a user who may only look sees no edit controls and the server refuses his writes', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, 'reader@example.com', env.server.password);
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await openSignedIn(page, { server: env.server.url, token });
  const screen = await openModule(page, 'items');
  await screen.getByRole('cell', { name: 'Domizen 10 Tablet' }).first().waitFor();
  assert.equal(await screen.getByRole('button', { name: /New item|Edit \(F4\)|Delete \(Ctrl\+Y\)/ }).count(), 0);
  const id = (await call('GET', '/items?search=Domizen')).body.data[0].id;
  const put = await api(env.server.url, 'PUT', `/items/${id}`, { token, body: { name: 'Renamed' } });
  assert.equal(put.status, 403);
  await page.close();
});

test('an item with stock and sales: its delete is refused, its sales history opens the bill', withLimit(), async () => {
  // The demo shop with its counter history: items with stock and booked bills.
  const server = await startDevserver({ seed: 'demo', args: ['--seed-sales', '12'] });
  const page = await env.browser.context.newPage();
  try {
    const token = await apiSignIn(server.url, demoLogins.admin, server.password);
    const get = async (path) => (await api(server.url, 'GET', path, { token })).body;
    let sold;
    for (const item of (await get('/items?per_page=100')).data) {
      const lines = (await get(`/items/${item.id}/history?type=sale`)).data;
      if (lines.length > 0) {
        sold = { item, line: lines[0] };
        break;
      }
    }
    assert.ok(sold, 'the seeded sales sold some item');

    await page.setViewportSize({ width: 1366, height: 768 });
    await openSignedIn(page, { server: server.url, token });
    const screen = await openModule(page, 'items');
    await screen.getByRole('cell', { name: sold.item.name }).first().click();
    await page.keyboard.press('Control+y');
    await page.getByRole('dialog').getByText(`Delete item "${sold.item.name}"?`).waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.locator('.toast', { hasText: 'This item has stock or history; mark it inactive instead.' }).waitFor();
    assert.equal((await get(`/items/${sold.item.id}`)).data.id, sold.item.id, 'the item stays');

    // F10: the sales history; Enter on a line opens that bill in Sales History.
    await screen.getByRole('cell', { name: sold.item.name }).first().click();
    await page.keyboard.press('F10');
    const history = page.getByRole('dialog').filter({ hasText: `Sales history - ${sold.item.name}` });
    await history.waitFor();
    await history.getByRole('row').nth(1).click();
    await page.keyboard.press('Enter');
    await page.getByRole('tab', { name: /Sales History/ }).waitFor();
    // The tab carries the bill, as the workspace stores it.
    await page.waitForFunction(
      (saleId) => (JSON.parse(localStorage.getItem('qv.tabs') ?? '{}').tabs ?? []).some((t) => t.key === 'sales-history' && t.params?.saleId === saleId),
      sold.line.sale_id,
    );
  } finally {
    await page.close();
    await server.stop();
  }
});
