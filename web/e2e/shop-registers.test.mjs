// The shop's registers, messaging, the local server and the main menu in the page the
// devserver serves, driven by their visible texts.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

async function adminPage() {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  return { page, token };
}

test('a new year made current reaches the session; a bad entry keeps the form', withLimit(), async () => {
  const { page, token } = await adminPage();
  const panel = await openModule(page, 'financial-years');
  const before = await api(env.server.url, 'GET', '/financial-years', { token });
  const latest = Math.max(...before.body.data.map((y) => Number(y.start_date.slice(0, 4))));
  const proposed = `${latest + 1}-${String((latest + 2) % 100).padStart(2, '0')}`;

  await panel.getByRole('button', { name: /New year/ }).click();
  const dialog = page.getByRole('dialog', { name: 'New financial year' });
  const name = dialog.getByLabel(/^Name/);
  assert.equal(await name.inputValue(), proposed);
  // A name already taken: the server's message under "Name", the dialog stays.
  await name.fill(before.body.data[0].name);
  await dialog.getByRole('button', { name: /Create/ }).click();
  await dialog.getByText('The name has already been taken.').waitFor();
  await name.fill(proposed);
  await dialog.getByText('Make this the current financial year').click();
  await dialog.getByRole('button', { name: /Create/ }).click();
  await page.getByText(`Financial year ${proposed} created`).waitFor();
  await panel.getByRole('cell', { name: proposed }).waitFor();
  const me = await api(env.server.url, 'GET', '/auth/me', { token });
  assert.equal(me.body.financial_year.name, proposed);

  // Locking the year from its row.
  const row = panel.getByRole('row').filter({ hasText: proposed });
  await row.getByRole('button', { name: 'Lock' }).click();
  await page.getByRole('button', { name: /^(OK|Yes|Confirm)$/ }).click();
  await page.getByText(`${proposed} locked`).waitFor();
  await row.getByRole('button', { name: 'Unlock' }).waitFor();
  await page.close();
});

test('a new branch is saved and reaches the branch list of the session', withLimit(), async () => {
  const { page, token } = await adminPage();
  const panel = await openModule(page, 'branches');
  await panel.getByRole('button', { name: /New Branch/ }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel(/^Branch name/).fill('Hill Road');
  await dialog.getByLabel(/^Code/).fill('HILL');
  await dialog.getByLabel(/^State code/).fill('Maharashtra');
  await dialog.getByRole('button', { name: /Save/ }).click();
  await dialog.getByText('The state code is two digits (e.g. 27).').waitFor();
  await dialog.getByLabel(/^State code/).fill('27');
  await dialog.getByRole('button', { name: /Save/ }).click();
  await page.getByText('Branch saved').waitFor();
  await panel.getByRole('cell', { name: 'HILL', exact: true }).waitFor();
  const me = await api(env.server.url, 'GET', '/auth/me', { token });
  assert.ok(me.body.branches.some((b) => b.code === 'HILL'), JSON.stringify(me.body.branches));
  await page.close();
});

test('a provider key is saved but never comes back; a failed message is retried', withLimit(), async () => {
  const { page, token } = await adminPage();
  const key = 'sk-e2e-5a7f1c3d';
  const bodies = [];
  page.on('response', async (response) => {
    if (!response.url().includes('/api/v1/')) return;
    try {
      bodies.push(await response.text());
    } catch {
      // a body already gone (a navigation) holds nothing to check
    }
  });
  const panel = await openModule(page, 'messaging');
  await panel.getByLabel('Provider').selectOption('generic_http');
  await panel.getByLabel('API URL').fill('https://gw.example/send');
  await panel.getByLabel('API key').fill(key);
  await panel.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Messaging settings saved.').waitFor();
  assert.equal(await panel.getByLabel('API key').inputValue(), '••••••••');
  // An untouched save keeps the key.
  await panel.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Messaging settings saved.').nth(0).waitFor();
  const stored = await api(env.server.url, 'GET', '/messaging/settings', { token });
  assert.equal(stored.body.data.whatsapp_config.api_key, '••••••••');
  assert.ok(bodies.length > 0);
  assert.ok(bodies.every((b) => !b.includes(key)), 'no answer holds the key');

  // Through the provider the test fails and its row can be retried once the channel logs.
  await panel.getByPlaceholder('Mobile number').fill('9800000009');
  await panel.getByRole('button', { name: 'Send test' }).click();
  await page.getByText('The development server does not send to providers').first().waitFor();
  const log = await openModule(page, 'message-logs');
  const row = log.getByRole('row').filter({ hasText: '9800000009' });
  await row.getByRole('button', { name: 'Retry' }).waitFor();
  await api(env.server.url, 'PUT', '/messaging/settings', { token, body: { whatsapp_driver: 'log' } });
  await row.getByRole('button', { name: 'Retry' }).click();
  await page.getByText('Queued again.').waitFor();
  await row.getByText('sent', { exact: true }).waitFor();
  await page.close();
});

test('local server diagnostics are saved under their name; the main menu opens a module', withLimit(), async () => {
  const { page } = await adminPage();
  const panel = await openModule(page, 'local-server');
  await panel.getByRole('region', { name: 'Database' }).getByText('OK').waitFor();
  const [download] = await Promise.all([page.waitForEvent('download'), panel.getByRole('button', { name: 'Diagnostics' }).click()]);
  assert.equal(download.suggestedFilename(), 'quillmere-diagnostics.txt');
  const text = readFileSync(await download.path(), 'utf8');
  assert.match(text, /database/);
  assert.ok(!text.includes(env.server.password));

  const menu = await openModule(page, 'main-menu');
  await menu.getByText('· Quillmere layout (native)').waitFor();
  await menu.getByRole('region', { name: 'Deda Vizod' }).getByRole('button', { name: 'Licences' }).click();
  await page.getByRole('tabpanel', { name: 'Licences' }).getByText('Drug licence, GST, FSSAI and other statutory registrations with renewal reminders').waitFor();
  await page.close();
});

test('a locked year holds voucher entry: a date in it is refused with the lock text', withLimit(), async () => {
  const { page, token } = await adminPage();
  const years = (await api(env.server.url, 'GET', '/financial-years', { token })).body.data;
  const today = new Date().toISOString().slice(0, 10);
  const past = years.find((y) => y.end_date < today);
  assert.ok(past, JSON.stringify(years));
  // The seed locks the previous year: open it first, then lock it from its row.
  await api(env.server.url, 'PUT', `/financial-years/${past.id}`, { token, body: { is_locked: false } });
  const panel = await openModule(page, 'financial-years');
  const row = panel.getByRole('row').filter({ hasText: past.name });
  await row.getByRole('button', { name: 'Lock', exact: true }).click();
  await page.getByRole('button', { name: /^(OK|Yes|Confirm)$/ }).click();
  await row.getByRole('button', { name: 'Unlock', exact: true }).waitFor();

  const accounts = async (search) =>
    (await api(env.server.url, 'GET', `/accounts?search=${search}&per_page=50`, { token })).body.data.filter((a) => !a.is_group)[0];
  const [rent, cash] = [await accounts('Rent'), await accounts('Cash')];
  await openModule(page, 'voucher-entry', { type: 'journal' });
  // The tab's name follows the voucher type: the screen is found by its own mark.
  const entry = page.getByTestId('voucher-entry');
  await entry.getByLabel('Date').fill(past.end_date);
  for (const [n, account, side] of [[1, rent, 'debit'], [2, cash, 'credit']]) {
    const box = entry.getByRole('combobox', { name: `Line ${n} account`, exact: true });
    await box.click();
    await box.fill(account.name);
    await entry.getByRole('listbox').getByRole('option', { name: new RegExp(`^${account.name}( |$)`) }).first().click();
    // A chosen account sends the focus to the line's debit cell after the render: typing into
    // the credit cell before it lands would put the amount on the debit side.
    await page.waitForFunction((label) => document.activeElement?.getAttribute('aria-label') === label, `Line ${n} debit`);
    await entry.getByRole('spinbutton', { name: `Line ${n} ${side}` }).fill('75');
  }
  // Ctrl+S saves what the screen holds: both lines in, as its difference shows.
  await entry.getByTestId('journal-difference').getByText('Balanced', { exact: true }).waitFor();
  await page.keyboard.press('Control+s');
  const [y, m, d] = past.end_date.split('-');
  await entry.getByText(`Entries up to ${d}/${m}/${y} are locked`).first().waitFor();
  assert.equal(await entry.getByLabel('Date').inputValue(), past.end_date, 'the entry stays as typed');
  await page.close();
});
