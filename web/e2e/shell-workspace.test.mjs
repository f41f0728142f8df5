// The shop shell in the page the devserver serves: tabs opened from the sidebar, keys and the
// "+" menu, restored after a reload and filtered for the next user, and the mobile Back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { apiSignIn, demoLogins, fillSignIn, openModule, openSignedIn, useDevserverAndBrowser } from './support.mjs';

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
  await page.getByRole('button', { name: 'Login' }).waitFor();
}

test('tabs open, switch, close, survive a reload and are filtered for the next user', async () => {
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

  // F3 opens a new item each time: the same tab, its nonce raised.
  await page.keyboard.press('F3');
  await page.getByRole('tabpanel', { name: 'Item Master' }).getByTestId('tab-nonce').filter({ hasText: '0' }).waitFor();
  await page.keyboard.press('F3');
  await page.getByRole('tabpanel', { name: 'Item Master' }).getByTestId('tab-nonce').filter({ hasText: '1' }).waitFor();
  assert.equal(await page.getByRole('tabpanel', { name: 'Item Master' }).getByTestId('tab-params').textContent(), '{"mode":"new"}');

  await page.reload();
  await page.getByRole('tab', { name: /Item Master/ }).waitFor();
  assert.deepEqual(await tabTitles(page), ['Dashboard', 'Sales Entry', 'Sales Entry 2', 'Item Master']);
  assert.equal(await page.getByRole('tab', { name: /Item Master/ }).getAttribute('aria-selected'), 'true');
  assert.equal(await page.getByRole('tabpanel', { name: 'Item Master' }).getByTestId('tab-params').textContent(), '{}');

  await signOut(page);
  await signIn(page, demoLogins.cashier);
  await page.getByRole('tab', { name: /Sales Entry 2/ }).waitFor();
  assert.deepEqual(await tabTitles(page), ['Sales Entry', 'Sales Entry 2']);
  await signOut(page);
  await page.close();
});

test('openModule opens a screen as the menus do and names what it cannot open', async () => {
  const page = await env.browser.context.newPage();
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  await openSignedIn(page, { server: env.server.url, token: admin });
  const schemes = await openModule(page, 'schemes');
  assert.ok(await schemes.isVisible());
  assert.ok((await tabTitles(page)).includes('Schemes'));
  // A key still on the placeholder fails, once its tab is open with the parameters as given
  // (a restored tab would have lost this one).
  await assert.rejects(openModule(page, 'items', { mode: 'new' }), /"items" still opens the placeholder/);
  assert.equal(await page.getByRole('tabpanel', { name: 'Item Master' }).getByTestId('tab-params').textContent(), '{"mode":"new"}');
  await assert.rejects(openModule(page, 'no-such-screen'), /no module "no-such-screen"/);

  const cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  await openSignedIn(page, { server: env.server.url, token: cashier });
  await assert.rejects(openModule(page, 'bill-format'), /may not open "bill-format"/);
  await signOut(page);
  await page.close();
});

test('on a phone, Back closes the screen and returns to the dashboard', async () => {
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
