// UI & Compatibility, Keyboard Shortcuts and Appearance in the page the devserver serves: the
// company, branch and user levels, company keys, the menu editor, export and import, the
// user's own keys and theme.
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, fillSignIn, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor();

async function signedInTab(token) {
  const tab = await env.browser.context.newPage();
  await tab.goto(env.server.url + '/api/v1/app/latest');
  await tab.evaluate(() => localStorage.clear());
  await openSignedIn(tab, { server: env.server.url, token });
  return tab;
}

/** The resolved profile of a user working in a branch. */
async function profileOf(token, branchId) {
  const response = await fetch(`${env.server.url}/api/v1/auth/me`, {
    headers: { Authorization: `Bearer ${token}`, 'X-Branch-Id': String(branchId), Accept: 'application/json' },
  });
  const body = await response.json();
  assert.equal(response.status, 200, JSON.stringify(body));
  return body.compatibility.base_software;
}

/** Polls `read` until it answers `expected` (a value the page writes may land a moment later). */
async function eventually(read, expected, what) {
  const until = Date.now() + bound(20_000);
  let last;
  while (Date.now() < until) {
    last = await read();
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(last, expected, what);
}

let admin;
let page;

test('levels: company SM, a branch in Ecog, the cashier in Mrgerp until the override is removed', withLimit(), async () => {
  admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  const branches = (await api(env.server.url, 'GET', '/branches?per_page=200', { token: admin })).body.data;
  const [main, second] = branches;
  page = await signedInTab(admin);
  const screen = await openModule(page, 'compatibility');

  const company = screen.getByRole('region', { name: 'Company default' });
  await company.getByLabel('SM', { exact: true }).check();
  await company.getByRole('button', { name: 'Save' }).click();
  await toast(page, 'Company experience saved.');

  await screen.getByRole('tab', { name: 'Branches' }).click();
  const card = screen.getByRole('region', { name: `${second.name} (${second.code})` });
  await card.getByRole('button', { name: 'Override' }).click();
  await card.getByLabel('Ecog', { exact: true }).check();
  await card.getByRole('button', { name: 'Save' }).click();
  await toast(page, `${second.name} saved.`);

  await screen.getByRole('tab', { name: 'Users' }).click();
  // The picker's list may carry no e-mail yet: the option is found by the name.
  const choice = screen.getByLabel('Add a user override');
  const option = choice.locator('option').filter({ hasText: /^Chetan Cashier - / });
  await choice.selectOption(await option.getAttribute('value'));
  const mine = screen.getByRole('region', { name: /^Chetan Cashier \(/ });
  await mine.getByRole('button', { name: 'Override' }).click();
  await mine.getByLabel('Mrgerp', { exact: true }).check();
  await mine.getByRole('button', { name: 'Save' }).click();
  await toast(page, 'Chetan Cashier saved.');

  // The cashier works in the main branch; the admin may work in either.
  assert.equal(await profileOf(cashier, main.id), 'marg');
  assert.equal(await profileOf(admin, second.id), 'eco_green');
  await mine.getByRole('button', { name: 'Remove override' }).click();
  await toast(page, 'Override removed.');
  assert.equal(await profileOf(cashier, main.id), 'samarth');
  assert.equal(await profileOf(admin, main.id), 'samarth', 'the admin keeps the company default');
});

test('company keys: "Open Item Master" on Ctrl+Shift+Y reaches a fresh sign-in', withLimit(), async () => {
  await page.reload();
  const screen = await openModule(page, 'compatibility');
  await screen.getByRole('tab', { name: 'Shortcuts' }).click();
  await screen.getByRole('group', { name: 'Shortcut profile' }).getByRole('button', { name: 'SM', exact: true }).click();
  const row = screen.getByRole('row').filter({ hasText: 'Open Item Master' });
  await row.getByRole('button', { name: 'Change' }).click();
  await page.getByRole('dialog', { name: 'Key for Open Item Master' }).waitFor();
  await page.keyboard.press('Control+Shift+Y');
  await row.getByText('Ctrl+Shift+Y').waitFor();
  await screen.getByRole('button', { name: 'Save for company' }).click();
  await toast(page, 'SM shortcuts saved for the company.');

  const fresh = await env.browser.context.newPage();
  await fresh.goto(env.server.url + '/api/v1/app/latest');
  await fresh.evaluate(() => localStorage.clear());
  await fresh.goto(env.server.url + '/');
  // The company's keys are read once the sign-in is through: listened for from before it.
  const keys = fresh.waitForResponse((r) => r.url().endsWith('/compatibility/shortcuts/samarth'));
  await fillSignIn(fresh, demoLogins.admin, env.server.password);
  await fresh.locator('.workspace').waitFor();
  assert.equal((await keys).status(), 200);
  await fresh.getByRole('menubar', { name: 'Menu bar' }).waitFor();
  await fresh.keyboard.press('Control+Shift+Y');
  await fresh.getByRole('tab', { name: /Item Master/ }).waitFor();
  await fresh.close();
});

test('menu: "Window" hidden and "Query" renamed; the bar follows without a reload', withLimit(), async () => {
  // The fresh sign-in of the last path shares this page's storage: load it again.
  await page.reload();
  const screen = await openModule(page, 'compatibility');
  await screen.getByRole('tab', { name: 'Menu', exact: true }).click();
  await screen.getByRole('group', { name: 'Menu profile' }).getByRole('button', { name: 'SM', exact: true }).click();
  await screen.getByLabel('Show Window', { exact: true }).first().uncheck();
  await screen.getByLabel('Label of Query', { exact: true }).first().fill('Lookups');
  await screen.getByRole('button', { name: 'Save', exact: true }).click();
  await toast(page, 'Menu saved.');
  const bar = page.getByRole('menubar', { name: 'Menu bar' });
  await bar.getByRole('menuitem', { name: 'Lookups' }).waitFor();
  assert.equal(await bar.getByRole('menuitem', { name: 'Window' }).count(), 0);
});

test('export and import give the same state', withLimit(), async () => {
  const before = (await api(env.server.url, 'GET', '/compatibility', { token: admin })).body.data;
  const screen = await openModule(page, 'compatibility');
  await screen.getByRole('tab', { name: 'Export / Import' }).click();
  const download = page.waitForEvent('download');
  await screen.getByRole('button', { name: 'Export settings' }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), 'compatibility-settings.json');
  const saved = path.join(mkdtempSync(path.join(os.tmpdir(), 'qv-compat-')), 'settings.json');
  await file.saveAs(saved);

  // Changed meanwhile; the import puts it back.
  await api(env.server.url, 'PUT', '/compatibility/company', { token: admin, body: { base_software: 'marg', coverage: 'full', components: {} } });
  const profiles = (before.company ? 1 : 0) + before.branches.length + before.users.length;
  await screen.getByTestId('compat-import-file').setInputFiles(saved);
  await toast(page, `Imported ${profiles} profiles.`);
  const after = (await api(env.server.url, 'GET', '/compatibility', { token: admin })).body.data;
  assert.deepEqual(after, before);
  writeFileSync(saved, '');
});

test('a user who may manage users only sees the company default read-only and the Users tab alone', withLimit(), async () => {
  const role = await api(env.server.url, 'POST', '/roles', { token: admin, body: { name: 'People Desk', permissions: ['users.manage'] } });
  assert.equal(role.status, 201, JSON.stringify(role.body));
  const made = await api(env.server.url, 'POST', '/users', {
    token: admin,
    body: { name: 'Pooja People', email: 'pooja@example.com', branch_id: 1, role_ids: [role.body.data.id], password: 'people123' },
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const token = await apiSignIn(env.server.url, 'pooja@example.com', 'people123');
  assert.deepEqual((await api(env.server.url, 'GET', '/auth/me', { token })).body.permissions, ['users.manage']);
  const { company, softwares } = (await api(env.server.url, 'GET', '/compatibility', { token })).body.data;
  const labels = Object.fromEntries(softwares.map((s) => [s.key, s.label]));

  // The browser's storage is shared with the admin's page: it gets the admin back afterwards.
  const tab = await signedInTab(token);
  try {
    const screen = await openModule(tab, 'compatibility');
    const card = screen.getByRole('region', { name: 'Company default' });
    await card.getByRole('radio', { name: labels[company.base_software], exact: true, checked: true }).waitFor();
    assert.equal(await card.getByRole('radio').count(), 5);
    assert.equal(await card.getByRole('radio', { disabled: false }).count(), 0, 'the company card cannot be changed');
    assert.equal(await card.getByRole('button', { name: 'Save' }).count(), 0, 'the company card has no Save');

    const tabs = screen.getByRole('tablist').getByRole('tab');
    assert.deepEqual(await tabs.allInnerTexts(), ['Users']);
    assert.equal(await tabs.first().getAttribute('aria-selected'), 'true');
    // The Users tab works for them: the picker lists the company's users.
    const choice = screen.getByLabel('Add a user override');
    await choice.locator('option').filter({ hasText: /^Chetan Cashier - / }).waitFor({ state: 'attached' });
  } finally {
    await tab.evaluate((t) => localStorage.setItem('qv.token', t), admin);
    await tab.close();
  }
});

test('keyboard: Save on Ctrl+Shift+S follows the user; with the server away the device keeps a change', withLimit(), async () => {
  await page.reload();
  let screen = await openModule(page, 'keyboard');
  const saveRow = () => screen.getByRole('row').filter({ has: page.getByRole('cell', { name: 'Save', exact: true }) });
  await saveRow().getByRole('button', { name: 'Change' }).click();
  await page.keyboard.press('Control+Shift+S');
  await saveRow().getByText('Ctrl+Shift+S').waitFor();
  await screen.getByRole('button', { name: /^Save/ }).click();
  await toast(page, 'Shortcuts saved');
  await eventually(
    async () => (await api(env.server.url, 'GET', '/auth/me', { token: admin })).body.user.preferences.shortcut_profiles?.samarth?.save,
    'Ctrl+Shift+S',
    'stored with the user',
  );
  await page.reload();
  screen = await openModule(page, 'keyboard');
  await saveRow().getByText('Ctrl+Shift+S').waitFor();

  // A device that never saw the change: its keys come with the sign-in.
  const fresh = await env.browser.context.newPage();
  await fresh.goto(env.server.url + '/api/v1/app/latest');
  await fresh.evaluate(() => localStorage.clear());
  await fresh.goto(env.server.url + '/');
  await fillSignIn(fresh, demoLogins.admin, env.server.password);
  const freshScreen = await openModule(fresh, 'keyboard');
  await freshScreen.getByRole('row').filter({ has: fresh.getByRole('cell', { name: 'Save', exact: true }) }).getByText('Ctrl+Shift+S').waitFor();
  await fresh.close();
  await page.reload();
  screen = await openModule(page, 'keyboard');

  await page.route('**/api/v1/auth/preferences', (route) => route.abort());
  await saveRow().getByRole('button', { name: 'Change' }).click();
  await page.keyboard.press('Control+Shift+U');
  await saveRow().getByText('Ctrl+Shift+U').waitFor();
  await screen.getByRole('button', { name: /^Save/ }).click();
  await page.getByText(/^Saved on this device only - /).first().waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('qv.shortcuts.samarth') ?? '{}'));
  assert.equal(stored.save, 'Ctrl+Shift+U');
  await page.unroute('**/api/v1/auth/preferences');
});

test('appearance: "Dark" applies the dark palette and is stored with the user', withLimit(), async () => {
  const screen = await openModule(page, 'appearance');
  const surface = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--surface').trim());
  const light = await surface();
  await screen.getByRole('radio', { name: /Dark/ }).click();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  assert.notEqual(await surface(), light, 'the swatches follow the dark palette');
  await eventually(async () => (await api(env.server.url, 'GET', '/auth/me', { token: admin })).body.user.preferences.theme, 'dark', 'theme stored');
  await page.close();
});
