// The company screens against the devserver: a profile save reaching the session, a Settings
// save that leaves another writer's keys alone, a vendor-locked key refused, the company
// controls sending only what changed, the purge of old logs after a backup, a temporary
// support login used from another browser and ended, and a sign-out without its backup.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { api, apiSignIn, demoLogins, fillSignIn, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

const env = {};
before(async () => {
  env.cloud = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-cloud-'));
  env.server = await startDevserver(['--seed-locked', 'retention_years', '--backup-dir', env.cloud]);
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  env.page = page;
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
  if (env.cloud) rmSync(env.cloud, { recursive: true, force: true });
});

/** One SQL statement against the devserver's database (set-up and checks only). */
const sql = (statement) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(env.server.dataDir, 'devserver.sqlite3'), statement], { encoding: 'utf8' }).trim();

const stored = async () => (await api(env.server.url, 'GET', '/company', { token: env.token })).body.data;

/** Opens an entry of a sidebar group. */
async function openEntry(group, entry) {
  const menu = env.page.getByRole('navigation', { name: 'Main menu' });
  const button = menu.getByRole('button', { name: entry, exact: true });
  if (!(await button.isVisible())) await menu.getByRole('button', { name: group, exact: true }).click();
  await button.click();
  await env.page.getByRole('heading', { name: entry }).waitFor();
}

/** The bodies the page sends to a path while `act` runs. */
async function bodiesSent(method, path, act) {
  const bodies = [];
  const listen = (request) => {
    if (request.method() === method && new URL(request.url()).pathname === '/api/v1' + path) bodies.push(request.postDataJSON());
  };
  env.page.on('request', listen);
  try {
    await act();
  } finally {
    env.page.off('request', listen);
  }
  return bodies;
}

test('a profile save shows in the session', withLimit(), async () => {
  const { page } = env;
  await openEntry('Deda Vizod', 'Company Profile');
  await page.getByLabel(/^City/).fill('Nashik');
  await page.getByLabel(/^GSTIN/).fill(' 27abcde1234f1z5 ');
  await page.keyboard.press('Control+s');
  await page.getByText('Company profile saved').waitFor();
  const me = await api(env.server.url, 'GET', '/auth/me', { token: env.token });
  assert.equal(me.body.company.city, 'Nashik');
  assert.equal(me.body.company.gstin, '27ABCDE1234F1Z5');
});

test('Settings sends only its changes; a locked key typed in the box is refused under it', withLimit(), async () => {
  const { page } = env;
  await page.keyboard.press('Control+Shift+P');
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  const paper = page.getByLabel(/^Thermal paper width/);
  await paper.waitFor();
  await page.waitForFunction(() => document.activeElement?.closest('#settings-printer') !== null);

  // Another session saves the printers after the screen has loaded.
  const printers = { mode: 'network', host: '192.168.1.40', port: 9100, paper: 58 };
  const put = await api(env.server.url, 'PUT', '/integrations/printers', { token: env.token, body: printers });
  assert.equal(put.status, 200, JSON.stringify(put.body));
  const printersStored = (await stored()).settings.printers;

  await page.getByLabel(/^Copies/).fill('9');
  const box = page.getByLabel(/^Other settings keys/);
  const text = JSON.parse(await box.inputValue());
  await box.fill(JSON.stringify({ ...text, shop_note: 'night shift' }, null, 2));
  const bodies = await bodiesSent('PUT', '/company', async () => {
    await page.getByRole('button', { name: /^Save/ }).click();
    await page.getByText('Settings saved').waitFor();
  });
  assert.deepEqual(bodies, [{ settings: { copies: 5, shop_note: 'night shift' } }]);
  const after = (await stored()).settings;
  assert.deepEqual(after.printers, printersStored);
  assert.equal(after.copies, 5);

  await page.waitForFunction(() => {
    const save = [...document.querySelectorAll('#settings-advanced')].length && [...document.querySelectorAll('button')].find((b) => b.offsetParent && /^Save/.test(b.textContent ?? ''));
    return save?.disabled === true;
  });
  const now = JSON.parse(await box.inputValue());
  await box.fill(JSON.stringify({ ...now, retention_years: 1 }));
  await page.getByRole('button', { name: /^Save/ }).click();
  await page.locator('.field-error', { hasText: 'Managed by Quillmere for your shop' }).first().waitFor();
  assert.equal((await stored()).settings.retention_years, 7);
  assert.match(await box.inputValue(), /"retention_years":1/);
  await page.getByRole('button', { name: 'Revert' }).click();
});

test('Company Settings: retention locked, one switch sends one key', withLimit(), async () => {
  const { page } = env;
  await openEntry('System', 'Company Settings');
  const backup = page.getByRole('checkbox', { name: /Take a backup before closing/ });
  await backup.waitFor();
  const bodies = await bodiesSent('PUT', '/shop-controls', async () => {
    await backup.click();
    await page.keyboard.press('Control+s');
    await page.getByText('Saved', { exact: true }).waitFor();
  });
  assert.deepEqual(bodies, [{ backup_before_exit: false }]);
  assert.equal((await stored()).settings.backup_before_exit, false);

  await page.getByRole('tab', { name: 'Data & retention' }).click();
  assert.equal(await page.getByLabel(/Keep detailed data for/).isDisabled(), true);
  await page.getByTitle('Managed by Quillmere for your shop').first().waitFor();
});

test('Company Settings opens on the sub-tab its tab parameter names, also when already open', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token: env.token });
  const panel = await openModule(page, 'shop-controls', { tab: 'support' });
  await panel.getByRole('checkbox', { name: /Allow Quillmere support to log in/ }).waitFor();
  assert.equal(await panel.getByRole('tab', { name: 'Support access' }).getAttribute('aria-selected'), 'true');
  await openModule(page, 'shop-controls', { tab: 'logs' });
  await panel.getByRole('tab', { name: 'Logs', selected: true }).waitFor();
  await page.close();
});

test('Website: the sub-domain saved in lower case; a crafted shop code changes nothing', withLimit(), async () => {
  const { page } = env;
  await page.getByRole('tab', { name: 'Website', exact: true }).click();
  const sub = page.getByLabel(/^Sub-domain/);
  await sub.fill('MyShop');
  await page.getByRole('button', { name: 'Save website settings' }).click();
  await page.getByText('Website settings saved').waitFor();
  const read = async () => (await api(env.server.url, 'GET', '/company-website', { token: env.token })).body.data.website;
  assert.equal((await read()).subdomain, 'myshop');
  const crafted = await api(env.server.url, 'PUT', '/company-website', { token: env.token, body: { shop_code: 'elsewhere' } });
  assert.equal(crafted.status, 200);
  assert.equal((await read()).shop_code, 'demo');
});

test('after a backup run, old message logs are purged', withLimit(), async () => {
  const { page } = env;
  sql(
    "INSERT INTO records(collection, company_id, body, created_at, updated_at) VALUES " +
      "('message_logs', 1, '{}', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z'), " +
      "('message_logs', 1, '{}', '2020-02-01T00:00:00Z', '2020-02-01T00:00:00Z')",
  );
  const old = Number(sql("SELECT COUNT(*) FROM records WHERE collection = 'message_logs' AND created_at < '2021-01-01'"));
  const run = await api(env.server.url, 'POST', '/cloud-backup/run', { token: env.token });
  assert.equal(run.body.data.cloud_status, 'ok', JSON.stringify(run.body));

  await page.getByRole('tab', { name: 'Data & retention' }).click();
  await page.getByRole('button', { name: 'Purge old logs…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Permanently delete old records' });
  const remove = dialog.getByRole('button', { name: 'Delete permanently' });
  await dialog.getByLabel('Type DELETE OLD RECORDS').fill('Delete Old Records');
  assert.equal(await remove.isDisabled(), true);
  await dialog.getByLabel('Type DELETE OLD RECORDS').fill('DELETE OLD RECORDS');
  await remove.click();
  await page.getByText(`Purged ${old} old records`).waitFor();
  assert.equal(sql("SELECT COUNT(*) FROM records WHERE collection = 'message_logs' AND created_at < '2021-01-01'"), '0');
});

test('a temporary support login works from another browser until it is ended', withLimit(), async () => {
  const { page } = env;
  await page.getByRole('tab', { name: 'Support access' }).click();
  await page.getByRole('checkbox', { name: /Allow Quillmere support to log in/ }).click();
  const saved = page.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/v1/shop-controls');
  await page.keyboard.press('Control+s');
  assert.equal((await saved).status(), 200);

  const answers = ['4', 'Ticket 42: stock check'];
  const prompts = [];
  const answer = (dialog) => {
    prompts.push(dialog.message());
    void dialog.accept(answers.shift());
  };
  page.on('dialog', answer);
  await page.getByRole('button', { name: 'Temporary support login…' }).click();
  const shown = page.getByRole('dialog', { name: 'Temporary support login' });
  const text = await shown.locator('.support-login').innerText();
  page.off('dialog', answer);
  assert.deepEqual(prompts, ['Support access for how many hours? (1-72)', 'Reason (ticket / problem)']);
  const [, username, password] = text.match(/User: (\S+)\s+Password: (\S+)/) ?? [];
  assert.ok(username && password, text);
  await shown.getByRole('button', { name: /^Close/ }).click();

  const other = await launchBrowser();
  try {
    const supportPage = await other.context.newPage();
    await supportPage.goto(env.server.url + '/');
    await fillSignIn(supportPage, username, password);
    await supportPage.getByRole('button', { name: 'User menu' }).waitFor();
    const token = await supportPage.evaluate(() => localStorage.getItem('qv.token'));
    assert.equal((await api(env.server.url, 'GET', '/auth/me', { token })).status, 200);

    // The history shows the sign-in once it is read again.
    await page.getByRole('tab', { name: 'Logs' }).click();
    await page.getByRole('tab', { name: 'Support access' }).click();
    const history = page.getByRole('table', { name: 'Support access history' });
    await history.getByText('Active').waitFor();
    await history.getByText('Ticket 42: stock check').waitFor();

    await page.getByRole('table', { name: 'Open support logins' }).getByRole('button', { name: 'End now' }).click();
    await history.getByText('Ended').waitFor();
    assert.equal((await api(env.server.url, 'GET', '/auth/me', { token })).status, 401);
  } finally {
    await other.close();
  }
});

test('with the backup before exit off, signing out takes no backup', withLimit(), async () => {
  const { page } = env;
  // The setting was switched off above; the session reads it at its next load.
  assert.equal((await stored()).settings.backup_before_exit, false);
  await page.reload();
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  const files = readdirSync(env.cloud).length;
  const runs = [];
  const listen = (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/v1/cloud-backup/run') runs.push(request);
  };
  page.on('request', listen);
  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  page.off('request', listen);
  assert.equal(runs.length, 0);
  assert.equal(await page.getByRole('dialog', { name: 'Signing out' }).count(), 0);
  assert.equal(readdirSync(env.cloud).length, files);
});
