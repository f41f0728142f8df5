// The shell's widgets in the page the devserver serves: the search palette opens a seeded
// item and a customer's ledger, the calculator and the key list answer their keys, the bell
// counts the seeded notifications down to 0 and a dismissed banner stays away after a reload.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { demoLogins, fillSignIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

let shared = null;
/** The admin's page, signed in through the form, shared by the tests below. */
async function adminPage() {
  if (shared) return shared;
  const page = await env.browser.context.newPage();
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  shared = page;
  return page;
}

/** The active tab as the workspace stores it: {key, params}. */
async function activeTab(page) {
  return page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem('qv.tabs') ?? '{}');
    const tab = (stored.tabs ?? []).find((t) => t.id === stored.active);
    return tab ? { key: tab.key, params: tab.params } : null;
  });
}

async function waitForTab(page, key) {
  for (let i = 0; i < 200; i++) {
    const tab = await activeTab(page);
    if (tab?.key === key) return tab;
    await page.waitForTimeout(50);
  }
  throw new Error(`no ${key} tab: ${JSON.stringify(await activeTab(page))}`);
}

test('Ctrl+K finds a seeded item and a customer and opens them', withLimit(), async () => {
  const page = await adminPage();
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Search' });
  await palette.getByRole('textbox', { name: 'Search' }).fill('feverex');
  await palette.getByRole('option', { name: /Feverex Syrup 60ml/ }).waitFor();
  await page.keyboard.press('Enter');
  await palette.waitFor({ state: 'detached' });
  const item = await waitForTab(page, 'items');
  assert.equal(typeof item.params.id, 'number');
  // The item master shows the item in its form dialog: closed for the next steps.
  const form = page.getByRole('dialog').filter({ hasText: 'Feverex Syrup 60ml' });
  await form.waitFor();
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'detached' });

  await page.keyboard.press('Control+k');
  await palette.getByRole('textbox', { name: 'Search' }).fill('meera');
  await palette.getByText('Customers').waitFor();
  await palette.getByRole('option', { name: /Meera Kulkarni/ }).click();
  const ledger = await waitForTab(page, 'ledger');
  assert.equal(ledger.params.partyName, 'Meera Kulkarni');
  assert.equal(ledger.params.partyType, 'customer');
});

test('F9 calculates into the history; F1 lists the keys with Ctrl+K', withLimit(), async () => {
  const page = await adminPage();
  await page.keyboard.press('F9');
  const calc = page.getByRole('dialog', { name: 'Calculator (F9)' });
  const input = calc.getByRole('textbox', { name: 'Expression' });
  await input.fill('2+3*4');
  await input.press('Enter');
  await calc.getByRole('list', { name: 'History' }).getByText('2+3*4 = 14').waitFor();
  assert.equal(await input.inputValue(), '14');
  await page.keyboard.press('F9');
  await calc.waitFor({ state: 'detached' });

  await page.keyboard.press('F1');
  const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  const row = help.getByRole('row', { name: /Global search/ });
  assert.match(await row.innerText(), /Ctrl\+K/);
  await page.keyboard.press('Escape');
  await help.waitFor({ state: 'detached' });
});

test('the bell counts down to 0 and stays so; a dismissed banner stays gone after a reload', withLimit(), async () => {
  const page = await adminPage();
  const bell = page.getByRole('button', { name: /^Notifications \(/ });
  await page.getByRole('button', { name: 'Notifications (3 unread)' }).waitFor();
  await bell.click();
  const panel = page.getByRole('dialog', { name: 'Notifications' });
  await panel.getByRole('button', { name: /\(unread\)$/ }).first().click();
  await page.getByRole('button', { name: 'Notifications (2 unread)' }).waitFor();
  await panel.getByRole('button', { name: 'Mark all read' }).click();
  await page.getByRole('button', { name: 'Notifications (0 unread)' }).waitFor();

  const dismiss = page.getByRole('button', { name: 'Dismiss announcement Scheduled maintenance' });
  await dismiss.click();
  await dismiss.waitFor({ state: 'detached' });
  await page.reload();
  await page.getByRole('button', { name: 'Notifications (0 unread)' }).waitFor();
  await page.getByRole('button', { name: 'Dismiss announcement New in this version' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Dismiss announcement Scheduled maintenance' }).count(), 0);
});
