// Cloud Backup & Sync against a devserver whose cloud and Google Drive are folders of this
// machine: an encrypted backup from the screen, "Back up now" surviving a lost answer, the
// Drive link, a refused sign-in address, and the sign-out backup from the saved settings.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, fillSignIn, launchBrowser, openModule, startDevserver, withLimit } from './support.mjs';

const env = {};
const ZIP_PASSWORD = 'e2e-Zip-pass-41';
const SYNC_KEY = 'qvsk_e2e_sync_key_7731';

before(async () => {
  env.root = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-backup-'));
  env.cloud = path.join(env.root, 'cloud');
  env.drive = path.join(env.root, 'drive');
  env.server = await startDevserver({ args: ['--backup-dir', env.cloud, '--drive-dir', env.drive, '--fake-drive-polls', '2'] });
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await env.page.addInitScript(() => {
    window.__opened = [];
    window.open = (url) => {
      window.__opened.push(String(url));
      return null;
    };
  });
  await env.page.goto(env.server.url + '/');
  await fillSignIn(env.page, demoLogins.admin, env.server.password);
  await env.page.getByRole('button', { name: 'User menu' }).waitFor();
  env.panel = await openModule(env.page, 'cloud-backup');
});

after(async () => {
  await env.browser?.close();
  await env.server?.stop();
  rmSync(env.root, { recursive: true, force: true });
});

const runs = async () => (await api(env.server.url, 'GET', '/cloud-backup/runs', { token: env.token })).body.data;
const settings = async () => (await api(env.server.url, 'GET', '/cloud-backup/settings', { token: env.token })).body.data;
const archives = (dir) => readdirSync(dir).filter((f) => f.endsWith('.zip'));
const opensWith = (file, password) => spawnSync('7z', ['t', `-p${password}`, file], { stdio: 'ignore' }).status === 0;
const toast = (text) => env.page.locator('.toast', { hasText: text });

test('key, password and Encrypt are saved; "Back up now" makes an encrypted, sized run', withLimit(), async () => {
  const { panel } = env;
  await panel.getByLabel('Sync key (given by Quillmere support)').fill(SYNC_KEY);
  const cloudBox = panel.getByRole('checkbox', { name: 'Send backups to the Quillmere cloud' });
  if (!(await cloudBox.isChecked())) await cloudBox.check();
  await panel.getByRole('checkbox', { name: 'Encrypt' }).check();
  await panel.getByLabel(/^Zip password/).fill(ZIP_PASSWORD);
  await panel.getByRole('button', { name: 'Save settings' }).click();
  await toast('Backup settings saved').first().waitFor();
  const stored = await settings();
  assert.equal(stored.cloud_key_set, true);
  assert.equal(stored.encryption_password_set, true);
  assert.equal(stored.encrypt, true);
  await panel.getByLabel('Sync key (saved - type to replace)').waitFor();
  assert.equal(await panel.getByLabel('Sync key (saved - type to replace)').inputValue(), '');

  await panel.getByRole('button', { name: 'Back up now' }).click();
  await toast('Backup finished - see the last runs below').first().waitFor();
  const [run] = await runs();
  assert.equal(run.cloud_status, 'ok');
  assert.ok(run.size > 0);
  const table = panel.locator('#cloud-backup-runs, [data-table-id="cloud-backup-runs"]').or(panel.getByRole('table'));
  await table.first().getByText(/^\d+(\.\d)? (KB|MB)$/).first().waitFor();
  const [file] = archives(env.cloud);
  assert.ok(opensWith(path.join(env.cloud, file), ZIP_PASSWORD));
  assert.ok(!opensWith(path.join(env.cloud, file), 'not-the-password'));
  assert.equal(await env.page.evaluate(() => document.body.innerText.includes('e2e-Zip-pass-41')), false);
});

test('a run whose answer is lost after the server finished shows its outcome, no error', withLimit(), async () => {
  const before = (await runs()).length;
  await env.page.route('**/api/v1/cloud-backup/run', async (route) => {
    if (route.request().method() !== 'POST') return route.continue();
    await route.fetch(); // the server takes the backup; its answer never reaches the page
    await route.abort('connectionreset');
  });
  const errors = env.page.locator('.toast-error');
  const errorsBefore = await errors.count();
  const done = toast('Backup finished - see the last runs below');
  await done.first().waitFor({ state: 'detached' }); // the previous backup's toast has gone
  await env.panel.getByRole('button', { name: 'Back up now' }).click();
  await done.first().waitFor();
  const listed = await runs();
  assert.equal(listed.length, before + 1);
  assert.equal(listed[0].cloud_status, 'ok');
  assert.equal(await errors.count(), errorsBefore);
  await env.page.unroute('**/api/v1/cloud-backup/run');
});

test('a sign-in address that is not https is neither opened nor linked', withLimit(), async () => {
  await env.page.route('**/api/v1/cloud-backup/drive/start', (route) =>
    route.fulfill({ json: { data: { verification_url: 'javascript:alert(document.cookie)', user_code: 'BCDF-GHJK', interval: 5 } } }),
  );
  await env.panel.getByRole('button', { name: 'Connect Google Drive' }).click();
  await toast('The Google sign-in address is not a secure https address, so it was not opened.').first().waitFor();
  assert.deepEqual(await env.page.evaluate(() => window.__opened), []);
  assert.equal(await env.page.getByRole('dialog', { name: 'Connect Google Drive' }).count(), 0);
  await env.page.unroute('**/api/v1/cloud-backup/drive/start');
});

test('Google Drive links after two polls and takes the backups', withLimit(), async () => {
  const { panel, page } = env;
  await panel.getByRole('button', { name: 'Connect Google Drive' }).click();
  const dialog = page.getByRole('dialog', { name: 'Connect Google Drive' });
  await dialog.getByText(/^[A-Z]{4}-[A-Z]{4}$/).waitFor();
  await toast(/^Google Drive connected \(.+@.+\)$/).first().waitFor({ timeout: bound(60_000) });
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(await page.evaluate(() => window.__opened), ['https://www.google.com/device']);
  await panel.getByText(/^Connected as/).waitFor();
  await panel.getByRole('checkbox', { name: 'Send backups to Google Drive' }).check();
  await panel.getByRole('button', { name: 'Save settings' }).click();
  await toast('Backup settings saved').first().waitFor();
  const stored = await settings();
  assert.equal(stored.drive_enabled, true);
  assert.equal(stored.drive_connected, true);
});

test('signing out takes the leave backup from these settings: both destinations, encrypted', withLimit(), async () => {
  const { page } = env;
  const cloudBefore = archives(env.cloud).length;
  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  const dialog = page.getByRole('dialog', { name: 'Signing out' });
  await dialog.getByText('Taking a backup before signing out…').or(dialog.getByText('Backup finished.')).first().waitFor();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  const [run] = await runs();
  assert.equal(run.cloud_status, 'ok', JSON.stringify(await runs()));
  assert.equal(run.drive_status, 'ok');
  assert.equal(archives(env.cloud).length, cloudBefore + 1);
  const drive = path.join(env.drive, 'Quillmere Backups');
  const [file] = archives(drive);
  assert.ok(opensWith(path.join(drive, file), ZIP_PASSWORD));
  const listing = execFileSync('7z', ['l', `-p${ZIP_PASSWORD}`, path.join(drive, file)], { encoding: 'utf8' });
  assert.match(listing, /quillmere\.sqlite3/);
});
