// The console's operations and platform screens against the console seed: an announcement
// made in the console becomes the shop's banner and keeps its instant when saved unchanged;
// the settings file is edited safely; the dashboard opens the companies it counts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, launchBrowser, openModule, pollUntil, signInThroughForm, startDevserver, withLimit } from './support.mjs';

// The device and the platform share one zone: India's.
process.env.TZ = 'Asia/Kolkata';

let server;
let browser;

before(async () => {
  server = await startDevserver({ seed: 'console' });
  browser = await launchBrowser();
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

// "yyyy-mm-ddThh:mm" of an instant in India's zone.
const indiaText = (ms) => new Date(ms + 5.5 * 3600_000).toISOString().slice(0, 16);

test('a console announcement is the shop banner and keeps its instant when saved unchanged', withLimit(), async () => {
  const owner = await signedIn('owner@quillmere.test');
  const panel = await openModule(owner, 'sa-announcements');
  await panel.getByRole('button', { name: /New announcement/ }).click();
  const dialog = owner.getByRole('dialog');
  const start = Date.now() - 3600_000;
  await dialog.getByLabel(/^Title/).fill('Pharmacy holiday');
  await dialog.getByLabel(/^Message/).fill('Closed on Friday for stock taking.');
  await dialog.getByLabel(/^Show from/).fill(indiaText(start));
  await dialog.getByRole('button', { name: /Save/ }).click();
  await owner.getByText('Announcement saved').first().waitFor();
  await panel.getByRole('cell', { name: 'Pharmacy holiday', exact: true }).waitFor();
  await panel.getByText('live', { exact: true }).first().waitFor();

  const token = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
  const stored = async () =>
    (await api(server.url, 'GET', '/admin/announcements', { token })).body.data.find((a) => a.title === 'Pharmacy holiday');
  const first = await stored();
  const minute = Math.floor(start / 60_000) * 60_000;
  assert.equal(first.starts_at, new Date(minute).toISOString().replace('.000Z', 'Z'));

  // The pages share one storage: one signed-in page at a time.
  await done(owner);
  const shop = await signedIn('admin@example.com');
  await shop.locator('.saas-banner', { hasText: 'Pharmacy holiday' }).waitFor();
  await done(shop);

  // Opened and saved without a change: the same instant is stored.
  const again = await signedIn('owner@quillmere.test');
  const list = await openModule(again, 'sa-announcements');
  await list.getByRole('button', { name: 'Edit Pharmacy holiday' }).click();
  const edit = again.getByRole('dialog');
  assert.equal(await edit.getByLabel(/^Show from/).inputValue(), indiaText(minute));
  await edit.getByRole('button', { name: /Save/ }).click();
  await edit.waitFor({ state: 'detached' });
  assert.equal((await stored()).starts_at, first.starts_at);
  await done(again);
});

test('a setting added as " mail_from " is written quoted with a backup; support has no environment', withLimit(), async () => {
  const owner = await signedIn('owner@quillmere.test');
  const panel = await openModule(owner, 'sa-env');
  const before = readFileSync(path.join(server.dataDir, 'server.env'), 'utf8');
  await panel.getByRole('button', { name: /Add setting/ }).click();
  const prompt = owner.getByRole('dialog');
  await prompt.getByRole('textbox').fill(' mail_from ');
  await prompt.getByRole('button', { name: 'OK' }).click();
  const input = panel.getByLabel('MAIL_FROM', { exact: true });
  await input.fill('Desk "Main" <desk@example.com>');
  await panel.getByRole('button', { name: /Save/ }).click();
  await owner.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
  await owner.getByText('1 setting saved.').first().waitFor();
  const file = await until(
    () => readFileSync(path.join(server.dataDir, 'server.env'), 'utf8'),
    (text) => text.includes('MAIL_FROM='),
    'the settings file',
  );
  assert.match(file, /^MAIL_FROM="Desk \\"Main\\" <desk@example.com>"$/m);
  assert.ok(existsSync(path.join(server.dataDir, 'server.env.bak')));
  assert.equal(readFileSync(path.join(server.dataDir, 'server.env.bak'), 'utf8'), before);
  await done(owner);

  const support = await signedIn('support@quillmere.test');
  await support.getByRole('button', { name: 'Toggle sidebar' }).waitFor();
  assert.equal(await support.getByText('Server Environment').count(), 0);
  await done(support);
  const token = await apiSignIn(server.url, 'support@quillmere.test', server.password);
  const refused = await api(server.url, 'PUT', '/admin/env', { token, body: { changes: { MAIL_FROM: 'x' } } });
  assert.equal(refused.status, 403);
  assert.doesNotMatch(readFileSync(path.join(server.dataDir, 'server.env'), 'utf8'), /MAIL_FROM="x"/);
});

test('the dashboard\'s "Suspended" opens Companies with that chip on', withLimit(), async () => {
  const owner = await signedIn('owner@quillmere.test');
  const panel = await openModule(owner, 'sa-dashboard');
  await panel.getByRole('button', { name: /Suspended/ }).click();
  const chip = owner.getByRole('group', { name: 'Status filter' }).getByRole('button', { name: 'Suspended' });
  await chip.waitFor();
  await until(() => chip.getAttribute('aria-pressed'), (v) => v === 'true', 'the Suspended chip');
  await owner.getByRole('cell', { name: 'Suspended Medicos', exact: true }).waitFor();
  await done(owner);
});
