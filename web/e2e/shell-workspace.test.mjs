// The shop shell in the page the devserver serves: tabs opened from the sidebar, keys and the
// "+" menu, restored after a reload and filtered for the next user; two bills side by side in
// tabs, each alone on screen with its own totals and payment; and the mobile Back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { apiSignIn, demoLogins, fillSignIn, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

const tabTitles = (page) => page.getByRole('tablist', { name: 'Open screens' }).getByRole('tab').allTextContents();

async function signIn(page, login) {
  await page.goto(env.server.url + '/');
  await fillSignIn(page, login, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
}

async function signOut(page) {
  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
}

test('tabs open, switch, close, survive a reload and are filtered for the next user', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await signIn(page, demoLogins.admin);
  await page.getByRole('tab', { name: /Dashboard/ }).waitFor();
  assert.deepEqual(await tabTitles(page), ['Dashboard']);

  const menu = page.getByRole('navigation', { name: 'Main menu' });
  await menu.getByRole('button', { name: 'Inventory' }).click();
  await menu.getByRole('button', { name: 'Stock', exact: true }).click();
  await page.keyboard.press('F5');
  for (let i = 0; i < 2; i += 1) {
    await page.getByRole('button', { name: 'Open new tab' }).click();
    await page.getByRole('menuitem', { name: 'Sales Entry' }).click();
  }
  assert.deepEqual(await tabTitles(page), ['Dashboard', 'Stock', 'Ledger', 'Sales Entry', 'Sales Entry 2']);

  await page.getByRole('tab', { name: /^Stock/ }).click();
  assert.equal(await page.getByRole('tab', { name: /^Stock/ }).getAttribute('aria-selected'), 'true');
  await page.getByRole('tab', { name: /^Stock/ }).click({ button: 'middle' });
  await page.getByRole('button', { name: 'Close Ledger' }).click();
  assert.deepEqual(await tabTitles(page), ['Dashboard', 'Sales Entry', 'Sales Entry 2']);

  // F3 opens a new item each time: one Item Master tab, its form opened again on each press.
  const newItem = page.getByRole('dialog').filter({ hasText: 'New item' });
  await page.keyboard.press('F3');
  await newItem.waitFor();
  await page.keyboard.press('Escape');
  await newItem.waitFor({ state: 'detached' });
  await page.keyboard.press('F3');
  await newItem.waitFor();
  assert.deepEqual(await tabTitles(page), ['Dashboard', 'Sales Entry', 'Sales Entry 2', 'Item Master']);

  // A restored tab comes back without its parameters: the list, no form.
  await page.reload();
  await page.getByRole('tab', { name: /Item Master/ }).waitFor();
  assert.deepEqual(await tabTitles(page), ['Dashboard', 'Sales Entry', 'Sales Entry 2', 'Item Master']);
  assert.equal(await page.getByRole('tab', { name: /Item Master/ }).getAttribute('aria-selected'), 'true');
  await page.getByRole('tabpanel', { name: 'Item Master' }).getByRole('button', { name: /New item/ }).waitFor();
  assert.equal(await newItem.count(), 0);

  await signOut(page);
  await signIn(page, demoLogins.cashier);
  await page.getByRole('tab', { name: /Sales Entry 2/ }).waitFor();
  assert.deepEqual(await tabTitles(page), ['Sales Entry', 'Sales Entry 2']);
  await signOut(page);
  await page.close();
});

const SEARCH = 'Scan Barcode or Enter Name / Composition…';
// "Paracip 500 Tablet" (batch B01A) of the demo shop: plenty of stock.
const BARCODE = '8901000000000';
const VIEWPORT = { width: 1366, height: 768 };

const openTabs = (page) => page.getByRole('tablist', { name: 'Open screens' }).getByRole('tab');

const focusIs = (page, label) => page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);

/** Puts `quantity` of the batch on the active tab's empty bill; answers its grand total text. */
async function billOf(page, quantity) {
  await focusIs(page, SEARCH);
  await page.keyboard.type(BARCODE);
  await page.keyboard.press('Enter');
  await focusIs(page, 'Qty, line 1');
  await page.keyboard.press('Control+A');
  await page.keyboard.type(String(quantity));
  await page.keyboard.press('Enter');
  await focusIs(page, SEARCH);
  const total = page.locator('[role=tabpanel]:not([hidden])').getByTestId('grand-total');
  await page.waitForFunction(() => document.querySelector('[role=tabpanel]:not([hidden]) [data-testid=grand-total]')?.textContent !== '₹ 0.00');
  return total.textContent();
}

function inViewport(box) {
  return box !== null && box.y >= 0 && box.x >= 0 && box.y + box.height <= VIEWPORT.height && box.x + box.width <= VIEWPORT.width;
}

/**
 * Activates the tab at `index` and checks that its panel alone is on screen (the only
 * visible tab panel, at the top of the workspace); for a bill also that its totals and
 * "Payment" are inside the window and that Payment asks for this bill's total.
 */
async function switchTo(page, index, grandTotal) {
  await openTabs(page).nth(index).click();
  const title = (await openTabs(page).nth(index).locator('.tab-title').textContent()).trim();
  const visible = page.locator('[role=tabpanel]:visible');
  await page.waitForFunction(() => document.querySelectorAll('[role=tabpanel]:not([hidden])').length === 1);
  assert.equal(await visible.count(), 1, `only "${title}" is laid out`);
  assert.equal(await visible.getAttribute('aria-label'), title);
  const workspace = await page.locator('.workspace').boundingBox();
  const panel = await visible.boundingBox();
  assert.equal(panel.y, workspace.y, `"${title}" starts at the top of the workspace`);
  if (grandTotal === undefined) return;

  // Locators of the whole page: a second laid-out bill would make them ambiguous.
  assert.equal(await page.locator('[data-testid=grand-total]:visible').textContent(), grandTotal);
  assert.ok(inViewport(await page.getByRole('region', { name: 'Totals' }).boundingBox()), 'the totals are in the window');
  const pay = page.getByRole('button', { name: /^Payment/ });
  assert.ok(inViewport(await pay.boundingBox()), '"Payment" is in the window');
  await pay.click();
  const dialog = page.getByRole('dialog', { name: /^Payment - ₹/ });
  await dialog.waitFor();
  assert.equal(await page.getByRole('dialog', { name: `Payment - ${grandTotal}`, exact: true }).count(), 1, 'Payment asks for this bill');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

test('two bills in two tabs and a third screen: each shown alone with its own totals and payment', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.setViewportSize(VIEWPORT);
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('cleared')) {
      localStorage.removeItem('qv.tabs');
      sessionStorage.setItem('cleared', '1');
    }
  });
  await signIn(page, demoLogins.admin);
  await page.getByRole('tab', { name: /Dashboard/ }).waitFor();
  for (let i = 0; i < 2; i += 1) {
    await page.getByRole('button', { name: 'Open new tab' }).click();
    await page.getByRole('menuitem', { name: 'Sales Entry' }).click();
  }
  assert.deepEqual(await tabTitles(page), ['Dashboard', 'Sales Entry', 'Sales Entry 2']);

  const round = async () => {
    await switchTo(page, 1);
    const first = await billOf(page, 1);
    await switchTo(page, 2);
    const second = await billOf(page, 3);
    assert.notEqual(first, second);
    for (const [index, total] of [
      [1, first],
      [0, undefined],
      [2, second],
      [1, first],
      [0, undefined],
      [2, second],
    ]) {
      await switchTo(page, index, total);
    }
  };
  await round();

  // The tabs come back after a reload, with empty bills: the same again.
  await page.reload();
  await openTabs(page).nth(2).waitFor();
  assert.equal(await openTabs(page).count(), 3);
  await switchTo(page, 0);
  await round();

  await signOut(page);
  await page.close();
});

test('openModule opens a screen as the menus do and names what it cannot open', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  await openSignedIn(page, { server: env.server.url, token: admin });
  const schemes = await openModule(page, 'schemes');
  assert.ok(await schemes.isVisible());
  assert.ok((await tabTitles(page)).includes('Schemes'));
  // Every key of the shop has its screen now; the placeholder is left for keys added later.
  await assert.rejects(openModule(page, 'no-such-screen'), /no module "no-such-screen"/);

  const cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  await openSignedIn(page, { server: env.server.url, token: cashier });
  await assert.rejects(openModule(page, 'bill-format'), /may not open "bill-format"/);
  await signOut(page);
  await page.close();
});

test('on a phone, Back closes the screen and returns to the dashboard', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('cleared')) {
      localStorage.removeItem('qv.tabs');
      sessionStorage.setItem('cleared', '1');
    }
  });
  await signIn(page, demoLogins.admin);
  await page.getByRole('navigation', { name: 'Quick' }).getByRole('button', { name: 'Stock' }).click();
  await page.getByRole('heading', { name: 'Stock', level: 1 }).waitFor();
  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByRole('button', { name: 'Open menu' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Back' }).count(), 0);
  await page.getByRole('tabpanel', { name: 'Dashboard' }).waitFor();
  await signOut(page);
  await page.close();
});
