// The return without a bill in the page the devserver serves: booked with Alt+R and Ctrl+S,
// stock back on the shelf, the slip downloaded, a save whose answer is lost booked once when
// it is saved again, and a user without the right turned away by the page and the server.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, fillSignIn, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();
const RETURN = '/sales-returns/without-bill';

/** The item's stock in the admin's branch, every batch counted. */
async function stockOf(token, name) {
  const found = await api(env.server.url, 'GET', `/items/lookup?q=${encodeURIComponent(name)}&include_empty=1`, { token });
  const hit = found.body.data.find((h) => h.name === name);
  assert.ok(hit, name);
  return Number(hit.stock);
}

test('Alt+R books a return, puts the stock back, saves the slip, and a lost answer books once', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const before = { paracip: await stockOf(token, 'Paracip 500 Tablet'), cetrizap: await stockOf(token, 'Cetrizap 10 Tablet') };
  const page = await env.browser.context.newPage();
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();

  await page.keyboard.press('Alt+r');
  const dialog = page.getByRole('dialog', { name: 'Sales return without bill' });
  const search = dialog.getByPlaceholder('Scan / type the returned medicine…');
  await search.fill('8901000000000');
  await search.press('Enter');
  await dialog.getByRole('combobox', { name: 'Batch of Paracip 500 Tablet' }).waitFor();
  await dialog.getByRole('textbox', { name: 'Qty of Paracip 500 Tablet' }).fill('2');
  await dialog.getByRole('textbox', { name: 'Rate of Paracip 500 Tablet' }).fill('10.5');
  await search.fill('Cetrizap');
  await page.locator('.item-search-list').getByText('Cetrizap 10 Tablet').first().click();
  await dialog.getByRole('textbox', { name: 'Rate of Cetrizap 10 Tablet' }).fill('3.25');
  await dialog.getByText('Refund: ₹ 24.25').waitFor();

  await page.keyboard.press('Control+s');
  const year = new Date().getFullYear();
  await page.getByText(new RegExp(`^Return SR-${year}-000001 saved - refund ₹24\\.25\\. Stock added back\\.$`)).waitFor();
  assert.equal(await stockOf(token, 'Paracip 500 Tablet'), before.paracip + 2);
  assert.equal(await stockOf(token, 'Cetrizap 10 Tablet'), before.cetrizap + 1);

  const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: /Return slip PDF/ }).click()]);
  assert.equal(download.suggestedFilename(), `SR-${year}-000001.pdf`);
  assert.equal(readFileSync(await download.path()).subarray(0, 5).toString(), '%PDF-');

  // The next return's answer is lost on the way back: the error shows, the lines stay, and
  // saving again answers the return already booked.
  await dialog.getByRole('button', { name: 'New return' }).click();
  await search.fill('8901000000000');
  await search.press('Enter');
  await dialog.getByRole('combobox', { name: 'Batch of Paracip 500 Tablet' }).waitFor();
  let posts = 0;
  await page.route('**/api/v1' + RETURN, async (route) => {
    posts += 1;
    await route.fetch();
    await route.abort();
  });
  await page.keyboard.press('Control+s');
  await page.locator('.toast-error').first().waitFor();
  assert.equal(posts, 1);
  assert.equal(await stockOf(token, 'Paracip 500 Tablet'), before.paracip + 3);
  await page.unroute('**/api/v1' + RETURN);
  await dialog.getByRole('button', { name: /Save return/ }).click();
  await page.getByText(`Return SR-${year}-000002 saved - refund ₹30.00. Stock added back.`).waitFor();
  assert.equal(await stockOf(token, 'Paracip 500 Tablet'), before.paracip + 3, 'stock raised once');
});

test('Alt+R in the billing screen’s return chooser closes it before the return without a bill opens', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  const panel = await openModule(page, 'sales-entry');
  const search = panel.getByPlaceholder('Scan Barcode or Enter Name / Composition…');
  await search.focus();
  await page.keyboard.type('8901000000000');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Qty, line 1');
  await page.keyboard.press('Minus');
  const chooser = page.getByRole('dialog', { name: 'Sales return', exact: true });
  await chooser.waitFor();
  await page.keyboard.press('Alt+r');
  const withoutBill = page.getByRole('dialog', { name: 'Sales return without bill' });
  await withoutBill.waitFor();
  assert.equal(await chooser.count(), 0, 'the chooser closed');
  await page.keyboard.press('Escape');
  await withoutBill.waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('dialog').count(), 0, 'nothing left blocking the screen');
  await page.getByRole('textbox', { name: 'Qty, line 1' }).click();
  await page.close();
});

test('a user without the right: Alt+R opens nothing and the server refuses the request', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, 'reader@example.com', env.server.password);
  const refused = await api(env.server.url, 'POST', RETURN, { token, body: { items: [] } });
  assert.equal(refused.status, 403);

  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  await page.keyboard.press('Alt+r');
  await page.keyboard.press('F1');
  await page.getByRole('dialog', { name: 'Keyboard shortcuts' }).waitFor();
  assert.equal(await page.getByRole('dialog', { name: 'Sales return without bill' }).count(), 0);
});
