// Compatibility profiles in the page the devserver serves: the first-run question of a new
// shop's administrator, the SM menu bar with its keys, the company's menu overrides, the
// menus filtered for the cashier and the easy side menu.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

const PROMPT = 'Coming from another pharmacy software?';
const tabTitles = (page) => page.getByRole('tablist', { name: 'Open screens' }).getByRole('tab').allTextContents();
const menuBar = (page) => page.getByRole('menubar', { name: 'Menu bar' });

let shops = 0;
/** A new company from the console; the token of its administrator, who has not answered yet. */
async function newShop() {
  shops += 1;
  const owner = await apiSignIn(env.server.url, 'owner@quillmere.test', env.server.password);
  const email = `boss${shops}@shop${shops}.example.com`;
  const created = await api(env.server.url, 'POST', '/admin/companies', {
    token: owner,
    body: { name: `Compat Shop ${shops}`, admin_name: `Boss ${shops}`, admin_email: email, admin_password: env.server.password },
  });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  return apiSignIn(env.server.url, email, env.server.password);
}

/**
 * A tab signed in with `token`; what an earlier shop's user left in the browser is forgotten.
 * The storage is cleared from a page of the same origin that does not run the application: a
 * page that does would sign the earlier user in again and could store that user's branch after
 * the clear.
 */
async function signedIn(token) {
  const tab = await env.browser.context.newPage();
  await tab.goto(env.server.url + '/api/v1/app/latest');
  await tab.evaluate(() => localStorage.clear());
  await openSignedIn(tab, { server: env.server.url, token });
  return tab;
}

test('the first-run question shows once; Esc answers "later"', withLimit(), async () => {
  const token = await newShop();
  const tab = await signedIn(token);
  const prompt = tab.getByRole('dialog', { name: PROMPT });
  await prompt.waitFor();
  await tab.keyboard.press('Escape');
  await prompt.waitFor({ state: 'detached' });
  const me = await api(env.server.url, 'GET', '/auth/me', { token });
  assert.equal(me.body.experience_prompt, false);
  assert.equal(me.body.compatibility.scope, 'default');

  await tab.reload();
  await tab.getByRole('button', { name: 'User menu' }).waitFor();
  assert.equal(await tab.getByRole('dialog', { name: PROMPT }).count(), 0);
  assert.equal(await menuBar(tab).count(), 0, 'the native top menu stays');
  await tab.close();
});

test('"SM-style workflow": the SM bar and keys open the same screens; overrides hide and rename', withLimit(), async () => {
  const token = await newShop();
  const tab = await signedIn(token);
  // The SM keys apply once the company's overrides of that profile have been read.
  const keyMap = tab.waitForResponse((r) => r.url().endsWith('/compatibility/shortcuts/samarth'));
  await tab.getByRole('button', { name: /SM-style workflow/ }).click();
  await keyMap;
  await tab.getByText('Experience changed - menus, names and shortcuts updated. Your data is unchanged.').waitFor();
  const bar = menuBar(tab);
  await bar.getByRole('menuitem', { name: 'Data Entry' }).waitFor();
  assert.equal(await tab.getByRole('navigation', { name: 'Main menu' }).getByRole('button', { name: 'Inventory' }).count(), 1, 'the sidebar stays');

  await tab.keyboard.press('Control+e');
  await tab.getByRole('tab', { name: /Item Master/ }).waitFor();
  await tab.getByRole('tab', { name: /Dashboard/ }).click();
  await tab.keyboard.press('Control+s');
  await tab.getByRole('tab', { name: /Sales Entry/ }).waitFor();

  await bar.getByRole('menuitem', { name: 'Query' }).click();
  await tab.getByRole('menuitem', { name: 'Item Stock/Rates etc.....' }).click();
  await tab.getByRole('tab', { name: /Item Stock \/ Rates Query/ }).waitFor();
  assert.deepEqual(await tabTitles(tab), ['Dashboard', 'Item Master', 'Sales Entry', 'Item Stock / Rates Query']);

  const items = [
    { menu_key: 'samarth/utilities', hidden: true },
    { menu_key: 'samarth/query', label: 'Lookups' },
  ];
  assert.equal((await api(env.server.url, 'PUT', '/compatibility/menu/samarth', { token, body: { items } })).status, 200);
  const tooLong = await api(env.server.url, 'PUT', '/compatibility/menu/samarth', {
    token,
    body: { items: [{ menu_key: 'k'.repeat(201), hidden: true }] },
  });
  assert.equal(tooLong.status, 422);
  const stored = await api(env.server.url, 'GET', '/compatibility/menu/samarth', { token });
  assert.deepEqual(
    stored.body.data.map((e) => e.menu_key),
    ['samarth/utilities', 'samarth/query'],
  );

  await tab.reload();
  await bar.getByRole('menuitem', { name: 'Lookups' }).waitFor();
  assert.equal(await bar.getByRole('menuitem', { name: 'Utilities' }).count(), 0);
  assert.equal(await bar.getByRole('menuitem', { name: 'Query' }).count(), 0);
  await tab.close();
});

test('the cashier sees "Window" but not "System Administration"; the easy side menu has eight menus', withLimit(), async () => {
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  assert.equal((await api(env.server.url, 'POST', '/compatibility/experience', { token: admin, body: { choice: 'samarth', coverage: 'full' } })).status, 200);

  const cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  const tab = await signedIn(cashier);
  const bar = menuBar(tab);
  await bar.getByRole('menuitem', { name: 'Window' }).waitFor();
  await bar.getByRole('menuitem', { name: 'Data Entry' }).click();
  await tab.getByRole('menuitem', { name: 'Transaction Data Entry' }).waitFor();
  assert.equal(await tab.getByRole('menuitem', { name: 'System Administration' }).count(), 0);
  await tab.keyboard.press('Escape');
  await tab.close();

  const adminTab = await signedIn(admin);
  await adminTab.getByRole('button', { name: 'Easy menu' }).click();
  const side = adminTab.getByRole('navigation', { name: 'Side menu' });
  await side.waitFor();
  await side.getByRole('button', { name: 'All screens' }).waitFor();
  // The top menus are the rows at the first indent.
  const labels = await side.evaluate((nav) =>
    [...nav.querySelectorAll('button.tree-row')].filter((b) => b.style.paddingLeft === '10px').map((b) => b.textContent),
  );
  assert.deepEqual(labels, ['Billing', 'Purchase', 'Stock', 'Masters', 'Money', 'Reports', 'Settings', 'All screens']);
  await adminTab.getByRole('button', { name: 'Show full menu' }).click();
  await side.waitFor({ state: 'detached' });
  await adminTab.close();
});
