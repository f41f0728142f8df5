// Stock screens in the page the devserver serves: opening stock by keyboard, the low-stock
// list down to a batch, adjustments refused by the page and by the server, the menus'
// "Stock In", the movement list with its filters, and the import centre's button.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (env) => {
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
});

/** The page's POSTs of adjustments, as the network saw them. */
function adjustmentPosts(page) {
  const posts = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().includes('/api/v1/inventory/adjustments')) posts.push(request.postDataJSON());
  });
  return posts;
}

async function batchOf(name, batchNo) {
  const items = await api(env.server.url, 'GET', `/inventory/stock?search=${encodeURIComponent(name)}`, { token: env.admin });
  const item = items.body.data.find((row) => row.name === name);
  const batches = await api(env.server.url, 'GET', `/inventory/batches?item_id=${item.id}&include_empty=1`, { token: env.admin });
  return { item, batch: batches.body.data.find((b) => b.batch_no === batchNo) };
}

test('opening stock, the low-stock list, adjustments and movements, as a shop keeper works them', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  const posts = adjustmentPosts(page);
  await openSignedIn(page, { server: env.server.url, token: env.admin });

  // 1. Opening stock by keyboard only.
  const opening = await openModule(page, 'opening-stock');
  const search = opening.getByRole('combobox', { name: 'Search item / scan barcode…' });
  await assert.doesNotReject(search.waitFor());
  await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Search item / scan barcode…');
  await page.keyboard.type('Metrowell');
  await opening.getByRole('grid', { name: 'Items found' }).getByText('Metrowell 400 Tablet').waitFor();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Batch no');
  await page.keyboard.type('ab12');
  await page.keyboard.press('Enter');
  await page.keyboard.type('2/28');
  assert.equal(await opening.getByLabel('Batch no').inputValue(), 'AB12');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('26');
  await page.keyboard.press('Enter');
  await page.keyboard.type('15');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.type('2.5');
  await page.keyboard.press('Enter');
  await page.getByText('Opening stock saved: Metrowell 400 Tablet · AB12 × 2.5').waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Search item / scan barcode…');
  const saved = opening.getByRole('row').filter({ hasText: 'Metrowell 400 Tablet' });
  assert.match(await saved.innerText(), /#1\s+Metrowell 400 Tablet\s+AB12\s+02\/2028\s+2\.5\s+26\.00\s+15\.00\s+2\.5/);
  const stored = await batchOf('Metrowell 400 Tablet', 'AB12');
  assert.equal(stored.batch.expiry_date, '2028-02-29');
  assert.equal(stored.batch.quantity, 2.5);

  // 2. Stock → "Low stock" → Enter on the row → its batches → Adjust.
  const stock = await openModule(page, 'stock');
  await stock.getByRole('tab', { name: 'Low stock' }).click();
  const low = stock.getByRole('row').filter({ hasText: 'Ornidaz 500 Tablet' });
  await low.click();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Batches - Ornidaz 500 Tablet' });
  await dialog.getByText('OZ2701').waitFor();
  await dialog.getByRole('button', { name: 'Adjust' }).click();
  const { batch } = await batchOf('Ornidaz 500 Tablet', 'OZ2701');
  const adjust = page.getByRole('tabpanel', { name: 'Stock Adjustment' });
  await adjust.getByText(/4 → 4/).waitFor();
  assert.equal(await adjust.getByRole('combobox', { name: 'Item' }).inputValue(), 'Ornidaz 500 Tablet');
  assert.equal(await adjust.getByLabel('Batch').inputValue(), String(batch.id));

  // 3. Breakage 5 of 4: the page refuses without a request; 1 goes through.
  await adjust.getByLabel('Adjustment type').selectOption('breakage');
  await adjust.getByLabel('Quantity').fill('5');
  await adjust.getByLabel('Reason').fill('Strip torn');
  await adjust.getByRole('button', { name: /Post adjustment/ }).click();
  await adjust.getByRole('alert').filter({ hasText: 'Cannot reduce below zero - batch has 4.' }).waitFor();
  assert.equal(posts.length, 0);
  await adjust.getByLabel('Quantity').fill('1');
  await adjust.getByRole('button', { name: /Post adjustment/ }).click();
  await page.getByText('Stock adjusted: OZ2701: 4 → 3').waitFor();
  assert.deepEqual(posts, [{ batch_id: batch.id, quantity: -1, type: 'breakage', reason: 'Strip torn' }]);

  // 4. The menus' "Stock In": correction and "+".
  await openModule(page, 'adjustment', { direction: 'in' });
  await page.waitForFunction(() => {
    const plus = [...document.querySelectorAll('button[title="Add stock"]')].find((b) => b.offsetParent);
    return plus?.getAttribute('aria-pressed') === 'true';
  });
  assert.equal(await adjust.getByLabel('Adjustment type').inputValue(), 'correction');

  // 5. Another till sells the last 3; the page still counts 3, the server refuses.
  await adjust.getByText(/^3 → 3$/).waitFor();
  const sale = await api(env.server.url, 'POST', '/sales', {
    token: env.admin,
    body: {
      client_uuid: '5e1f0000-0000-4000-8000-000000000001',
      items: [{ item_id: batch.item_id, batch_id: batch.id, quantity: 3, free_qty: 0, rate: 54, discount_percent: 0 }],
      payments: [{ mode: 'cash', amount: 162 }],
    },
  });
  assert.equal(sale.status, 201, JSON.stringify(sale.body));
  await adjust.getByLabel('Quantity').fill('-2');
  await adjust.getByLabel('Reason').fill('Count');
  await adjust.getByLabel('Reason').press('Enter');
  await adjust.getByRole('alert').filter({ hasText: 'Cannot reduce below zero - batch has 0.' }).first().waitFor();
  assert.equal(posts.length, 2);

  // 6. Movements of the batch: opening, breakage and sale with before and after.
  const movements = await openModule(page, 'movements', { itemId: batch.item_id, itemName: 'Ornidaz 500 Tablet', batchId: batch.id });
  const rows = movements.locator('tbody tr');
  await movements.getByRole('row').filter({ hasText: 'opening' }).waitFor();
  const texts = (await rows.allInnerTexts()).map((t) => t.replace(/\s+/g, ' '));
  assert.equal(texts.length, 3, texts.join('\n'));
  assert.match(texts[0], /OZ2701 sale -3 3 0/);
  assert.match(texts[1], /OZ2701 breakage -1 4 3 .*Strip torn/);
  assert.match(texts[2], /OZ2701 opening \+4 0 4/);
  await movements.getByLabel('Type').selectOption('sale');
  await movements.getByRole('row').filter({ hasText: 'opening' }).waitFor({ state: 'detached' });
  assert.equal(await rows.count(), 1);
  const chip = movements.getByRole('button', { name: `Batch #${batch.id} ✕` });
  await chip.waitFor();
  const itemBox = movements.getByRole('combobox', { name: 'Item' });
  await itemBox.fill('Metrowell');
  await movements.getByRole('option', { name: /Metrowell 400 Tablet/ }).click();
  await chip.waitFor({ state: 'detached' });

  // 7. The import centre's button opens it on the opening-stock type.
  await openModule(page, 'opening-stock');
  await opening.getByRole('button', { name: 'Bulk import (Excel / CSV)' }).click();
  const imports = page.getByRole('tabpanel', { name: 'Import Center' });
  await imports.getByRole('radio', { name: /Opening stock/, checked: true }).waitFor();
  assert.equal(await imports.getByText(/is not available on this server yet/).count(), 0);

  const keeper = await apiSignIn(env.server.url, demoLogins.storeKeeper, env.server.password);
  await openSignedIn(page, { server: env.server.url, token: keeper });
  const keepersLine = await openModule(page, 'opening-stock');
  await keepersLine.getByRole('combobox', { name: 'Search item / scan barcode…' }).waitFor();
  assert.equal(await keepersLine.getByRole('button', { name: 'Bulk import (Excel / CSV)' }).count(), 0);
  await page.close();
});
