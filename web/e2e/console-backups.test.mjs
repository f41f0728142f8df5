// Platform backups and cloud sync keys against the console seed: a new key is shown once, a
// shop server sends a backup with it that downloads byte for byte, and a revoked key is
// refused; a backup whose answer is lost still shows as done without an error; a support
// login shows in the logs as an orange "impersonation".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { api, apiSignIn, bound, demoLogins, launchBrowser, openModule, pollUntil, signInThroughForm, startDevserver, withLimit } from './support.mjs';

const OWNER = 'owner@quillmere.test';

let server;
let browser;
let demo;

before(async () => {
  server = await startDevserver({ seed: 'console' });
  browser = await launchBrowser();
  const owner = await apiSignIn(server.url, OWNER, server.password);
  const list = await api(server.url, 'GET', '/admin/companies?search=demo', { token: owner });
  demo = list.body.data.find((c) => String(c.code).toLowerCase() === 'demo');
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const signedIn = (who) => signInThroughForm(browser, server, who);

async function done(page) {
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

const until = (read, ok, what) => pollUntil(read, ok, what, 20_000);

/** What a shop's server does: sends one backup file with its sync key. */
async function sendBackup(key, bytes, filename) {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type: 'application/zip' }), filename);
  form.append('source', 'Back office PC');
  const response = await fetch(`${server.url}/api/v1/cloud-backups/receive`, {
    method: 'POST',
    headers: { Accept: 'application/json', 'X-Sync-Key': key },
    body: form,
  });
  return response.status;
}

test('a new sync key is shown once, receives a backup that downloads unchanged, and is refused once revoked', withLimit(), async () => {
  const page = await signedIn(OWNER);
  const panel = await openModule(page, 'sa-cloud');
  await panel.getByRole('button', { name: /New key/ }).click();
  const dialog = page.getByRole('dialog', { name: 'New cloud sync key' });
  const shop = dialog.getByRole('combobox', { name: 'Shop' });
  await until(() => shop.evaluate((el) => el === document.activeElement), (focused) => focused, 'the shop field focused');
  assert.equal(await dialog.getByRole('button', { name: /Create key/ }).isDisabled(), true);
  await shop.fill(demo.name.slice(0, 4));
  await page.getByRole('option', { name: new RegExp(demo.name) }).first().click();
  await dialog.getByLabel('Key name (computer)').fill('Back office PC');
  await dialog.getByRole('button', { name: /Create key/ }).click();

  const shown = page.getByRole('dialog', { name: 'Sync key created' });
  const key = (await shown.locator('code').textContent()).trim();
  assert.match(key, /^qvsk_/);
  await page.keyboard.press('Escape');
  await shown.waitFor({ state: 'detached' });
  const row = panel.getByRole('row').filter({ hasText: 'Back office PC' });
  await row.getByText(`…${key.slice(-4)}`).waitFor();
  await row.getByText('never').waitFor();
  assert.equal(await page.getByText(key).count(), 0, 'the full key is gone once its dialog closes');

  const bytes = randomBytes(50_000);
  assert.equal(await sendBackup(key, bytes, 'counter-backup.zip'), 201);

  await panel.getByRole('tab', { name: 'Backups received' }).click();
  const received = panel.getByRole('row').filter({ hasText: 'counter-backup.zip' });
  await received.getByText('49 KB').waitFor();
  const downloading = page.waitForEvent('download');
  await received.getByRole('button', { name: 'Download' }).click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'counter-backup.zip');
  assert.ok(readFileSync(await download.path()).equals(bytes), 'the download equals the bytes sent');

  await panel.getByRole('tab', { name: 'Sync keys' }).click();
  await panel.getByRole('row').filter({ hasText: 'Back office PC' }).getByRole('button', { name: 'Revoke' }).click();
  const ask = page.getByRole('dialog');
  await ask.getByText(`Revoke the key "Back office PC" of ${demo.name}? That shop can no longer send backups.`).waitFor();
  await ask.getByRole('button', { name: 'Revoke' }).click();
  await until(() => sendBackup(key, bytes, 'late.zip'), (status) => status === 401, 'a send with the revoked key');
  await done(page);
});

test('a backup whose answer is lost after the server finished shows as done without an error', withLimit(), async () => {
  const page = await signedIn(OWNER);
  let finished = null;
  await page.route('**/api/v1/admin/backups', async (route) => {
    if (route.request().method() !== 'POST') return route.continue();
    const answer = await route.fetch({ timeout: bound(120_000) });
    finished = { status: answer.status(), body: await answer.json() };
    await route.abort('connectionreset');
  });
  const panel = await openModule(page, 'sa-backups');
  // Toasts go after a few seconds: every error toast shown from here on is recorded.
  await page.evaluate(() => {
    window.qvErrorToasts = [];
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll('.toast-error'))
        if (!window.qvErrorToasts.includes(toast.textContent)) window.qvErrorToasts.push(toast.textContent);
    }).observe(document.body, { childList: true, subtree: true });
  });
  await panel.getByRole('button', { name: /Run backup now/ }).click();
  const ask = page.getByRole('dialog');
  await ask.getByText('Large databases can take a few minutes.').waitFor();
  await ask.getByRole('button', { name: 'Run backup' }).click();

  const answer = await until(() => finished, Boolean, 'the server finishing the backup');
  assert.equal(answer.status, 201, JSON.stringify(answer.body));
  const id = String(answer.body.data.id);
  const row = panel.getByRole('row').filter({ has: page.getByRole('cell', { name: id, exact: true }) });
  await row.getByText('Done', { exact: true }).waitFor();
  const button = panel.getByRole('button', { name: /Run backup now/ });
  await until(() => button.isEnabled(), Boolean, 'the run button enabled again');
  assert.deepEqual(await page.evaluate(() => window.qvErrorToasts), [], 'no error toast');
  assert.equal(await page.getByText('Backup finished').count(), 0, 'no answer, so no success either');
  await done(page);
});

test('a support login shows in the logs as an orange impersonation', withLimit(), async () => {
  const shopToken = await apiSignIn(server.url, demoLogins.admin, server.password);
  const allowed = await api(server.url, 'PUT', '/shop-controls', { token: shopToken, body: { support_access_allowed: true } });
  assert.equal(allowed.status, 200, JSON.stringify(allowed.body));
  const owner = await apiSignIn(server.url, OWNER, server.password);
  const login = await api(server.url, 'POST', `/admin/companies/${demo.id}/impersonate`, {
    token: owner,
    body: { reason: 'Ticket 9: stock check' },
  });
  assert.equal(login.status, 200, JSON.stringify(login.body));

  const page = await signedIn(OWNER);
  const panel = await openModule(page, 'sa-logs');
  // The platform's own audit trail, the first tab, holds what staff did.
  await panel.getByRole('tab', { name: 'Platform audit' }).waitFor();
  const badge = panel.getByRole('row').filter({ hasText: `Support login to ${demo.name}.` }).getByText('impersonation', { exact: true });
  await badge.waitFor();
  assert.match(await badge.getAttribute('class'), /\bbadge-orange\b/);
  await done(page);
});
