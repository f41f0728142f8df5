// Company deletion in the vendor console against the devserver's console seed: a request started
// through the console's API is verified on the Deletion Requests screen (archive and e-mail), a
// member without the right is refused by the server, and a cancelled request offers nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, bound, launchBrowser, openModule, signInThroughForm, startDevserver, withLimit } from './support.mjs';

let server;
let browser;
let owner;

before(async () => {
  server = await startDevserver({ seed: 'console' });
  browser = await launchBrowser();
  owner = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const signedInPage = (who) => signInThroughForm(browser, server, who, { height: 768 });

async function companyId(name) {
  const found = await api(server.url, 'GET', `/admin/companies?search=${encodeURIComponent(name)}`, { token: owner });
  return found.body.data[0].id;
}

async function startDeletion(name, body) {
  const made = await api(server.url, 'POST', `/admin/companies/${await companyId(name)}/deletion`, { token: owner, body });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  return made.body.data;
}

async function request(id) {
  const list = await api(server.url, 'GET', '/admin/deletion-requests', { token: owner });
  return list.body.data.find((r) => r.id === id);
}

test('a started deletion is verified on the Deletion Requests screen: archived, e-mailed, scheduled', withLimit(), async () => {
  const started = await startDeletion('Twin Branch Chemists', { reason: 'Shop sold to a chain', retention_days: 14 });
  assert.equal(started.status, 'requested');
  const again = await api(server.url, 'POST', `/admin/companies/${started.company_id}/deletion`, {
    token: owner,
    body: { reason: 'Twice', retention_days: null },
  });
  assert.equal(again.status, 422);
  assert.ok(again.body.errors.request, 'one open request per company');

  // A member who may only look is refused by the server; the row stays as it was.
  const viewer = await signedInPage('operations@quillmere.test');
  const viewerPanel = await openModule(viewer, 'sa-deletions');
  const viewerRow = viewerPanel.getByRole('row', { name: /Twin Branch Chemists/ });
  await viewerRow.getByRole('button', { name: 'Verify' }).click();
  await viewer.getByRole('dialog').getByRole('button', { name: /Verify & archive/ }).click();
  await viewer.getByText('Your platform role does not allow this.').first().waitFor();
  assert.equal((await request(started.id)).status, 'requested');
  await viewer.evaluate(() => localStorage.clear());
  await viewer.close();

  const page = await signedInPage('owner@quillmere.test');
  const panel = await openModule(page, 'sa-deletions');
  const row = panel.getByRole('row', { name: /Twin Branch Chemists/ });
  await row.getByText('Requested').waitFor();
  await row.getByRole('button', { name: 'Verify' }).click();
  const ask = page.getByRole('dialog');
  await ask.getByText('Verify the deletion of Twin Branch Chemists?').waitFor();
  await ask.getByText('Data is purged after 14 days unless cancelled.').waitFor();
  await ask.getByRole('button', { name: /Verify & archive/ }).click();
  await page.getByText('Verified - archive created and company emailed').waitFor();
  await row.getByText('Scheduled').waitFor();
  assert.equal(await row.getByRole('button', { name: 'Verify' }).count(), 0);
  assert.equal(await row.getByRole('button', { name: 'Cancel' }).count(), 1);

  const verified = await request(started.id);
  assert.equal(verified.status, 'scheduled');
  assert.ok(Number.isInteger(verified.archive_backup_id), 'the archive is a platform backup');
  assert.ok(verified.notified_at, 'the company was e-mailed');
  const days = (Date.parse(verified.scheduled_for) - Date.parse(verified.notified_at)) / 86_400_000;
  assert.ok(Math.abs(days - 14) < 0.01, `purge due 14 days on, not ${days}`);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('a cancelled request is muted and offers nothing; the company stays whole', withLimit(), async () => {
  const started = await startDeletion('Suspended Medicos', { reason: 'Unpaid for a year', retention_days: null });
  assert.equal(started.retention_days, 30);
  const page = await signedInPage('owner@quillmere.test');
  const panel = await openModule(page, 'sa-deletions');
  const row = panel.getByRole('row', { name: /Suspended Medicos/ });
  await row.getByRole('button', { name: 'Cancel' }).click();
  const ask = page.getByRole('dialog');
  await ask.getByText('Cancel the deletion request for Suspended Medicos?').waitFor();
  await ask.getByRole('button', { name: /Cancel request/ }).click();
  await page.getByText('Deletion request cancelled').waitFor();
  await row.getByText('Cancelled').waitFor();
  assert.equal(await row.getByRole('button').filter({ hasText: /^(Verify|Cancel)$/ }).count(), 0);
  await page.waitForFunction(
    (name) => [...document.querySelectorAll('tr.row-muted')].some((tr) => tr.textContent.includes(name)),
    'Suspended Medicos',
    { timeout: bound(10_000) },
  );
  assert.equal((await request(started.id)).status, 'cancelled');
  const company = await api(server.url, 'GET', '/admin/companies?search=Suspended', { token: owner });
  assert.equal(company.body.data[0].deleted_at, null);
  assert.equal(company.body.data[0].users_count, 1);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('Start deletion on the company tab, then Verify there: the tab reads scheduled with its archive', withLimit(), async () => {
  const id = await companyId('Suspended Medicos');
  const page = await signedInPage('owner@quillmere.test');
  await openModule(page, 'sa-company', { id });
  // The tab is titled "Company" until the company has loaded, then by its name.
  const tab = page.getByRole('tabpanel', { name: 'Suspended Medicos', exact: true });
  await tab.getByRole('button', { name: 'Start deletion' }).click();
  const dialog = page.getByRole('dialog', { name: 'Start company deletion' });
  await dialog.getByLabel(/^Reason/).fill('Closed for good');
  await dialog.getByLabel(/^Retention days/).fill('7');
  const confirm = dialog.getByRole('button', { name: /Start deletion/ });
  await dialog.getByLabel(/^Type the company name/).fill('suspended medico');
  assert.equal(await confirm.isDisabled(), true, 'a different name keeps it disabled');
  await dialog.getByLabel(/^Type the company name/).fill('  suspended MEDICOS ');
  await confirm.click();
  await page.getByText('Deletion workflow started').first().waitFor();
  await dialog.waitFor({ state: 'detached' });

  await tab.getByRole('tab', { name: 'Deletion · requested' }).click();
  await tab.getByRole('button', { name: 'Verify (archive + email)' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Verify & archive' }).click();
  await tab.getByRole('tab', { name: 'Deletion · scheduled' }).waitFor();
  const stored = (await api(server.url, 'GET', '/admin/deletion-requests', { token: owner })).body.data.find(
    (r) => r.company_id === id && r.status === 'scheduled',
  );
  assert.ok(stored?.archive_backup_id, JSON.stringify(stored));
  assert.equal(stored.retention_days, 7);
  await tab.getByText(`#${stored.archive_backup_id}`, { exact: true }).waitFor();
  await page.evaluate(() => localStorage.clear());
  await page.close();
});
