// Imports in the page the devserver serves: an item file made here is uploaded (with a slow
// link, so the progress shows), a missing column mapped and saved as a profile, the error row
// edited and one row skipped, and the import committed without updates; the report counts are
// the server's and only new items appear. Then a commit whose answer is lost, in both ways,
// and the import log with its report file, filters, opening a job and a cancel.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';
import { workbook } from './workbook.mjs';

const env = {};
before(async () => {
  env.server = await startDevserver();
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await env.page.setViewportSize({ width: 1366, height: 768 });
  await openSignedIn(env.page, { server: env.server.url, token: env.token });
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

const call = (method, path, body) => api(env.server.url, method, path, { token: env.token, body });
const toast = (text) => env.page.locator('.toast', { hasText: text });

/** The shown import centre (its tab title follows the job, so it is not found by title). */
async function openCentre(params) {
  await openModule(env.page, 'imports', params);
  return env.page.locator('.imp-page:visible').filter({ has: env.page.locator('.imp-stepper') });
}

/** An item file: a changed seeded item, two new ones, one without a name and one MRP below rate. */
function itemFile(tag, pad = 0) {
  const lines = ['Item Code,Item Name,Pack,MRP,Rate,Tax Slab,Notes'];
  const note = 'x'.repeat(pad);
  lines.push(`I001,Paracip 500 Tablet,10,31,21,12,${note}`);
  lines.push(`${tag}1,"${tag} Tonic, 200ml",1,"1,120.00",800,12,${note}`);
  lines.push(`${tag}2,${tag} Drops,1,40,55,5,${note}`);
  lines.push(`${tag}3,,1,50,40,12,${note}`);
  lines.push(`${tag}4,${tag} Balm,1,60,45,18,${note}`);
  return Buffer.from(lines.join('\r\n') + '\r\n');
}

async function itemByCode(code) {
  const r = await call('GET', `/items?search=${encodeURIComponent(code)}&per_page=50`);
  return r.body.data.find((i) => i.code === code) ?? null;
}

/** Uploads a file as items on a fresh import centre tab and maps "Tax Slab" to GST %. */
async function uploadAndMap(screen, name, bytes) {
  await screen.getByRole('radio', { name: /Item master/ }).click();
  await screen.getByTestId('import-file').setInputFiles({ name, mimeType: 'text/csv', buffer: bytes });
  await screen.getByRole('button', { name: 'Upload & continue' }).click();
  await screen.getByText('Map file columns to Item master fields').waitFor();
  await screen.getByRole('combobox', { name: 'Column for GST %' }).selectOption('Tax Slab');
}

test('upload with progress, map and save a profile, edit and skip rows, commit without updates', withLimit(), async () => {
  const { page } = env;
  const screen = await openCentre();
  await screen.getByRole('radio', { name: /Item master/ }).waitFor();

  // A slow link: the transfer reports its progress before the server reads the file.
  const cdp = await env.browser.context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 20, downloadThroughput: -1, uploadThroughput: 60 * 1024 });
  const seen = page.evaluate(
    () =>
      new Promise((resolve) => {
        const texts = new Set();
        const look = () => {
          for (const el of document.querySelectorAll('.imp-progress-wrap .muted')) texts.add(el.textContent);
          if ([...texts].some((t) => /^Uploading… \d+%$/.test(t)) && texts.has('Reading file on server…')) resolve([...texts]);
        };
        new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
      }),
  );
  await uploadAndMap(screen, 'e2e-items.csv', itemFile('EA', 40_000));
  const texts = await seen;
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  assert.ok(texts.some((t) => /^Uploading… \d+%$/.test(t)), JSON.stringify(texts));

  await screen.getByText('Map required field: GST %').waitFor({ state: 'detached' });
  await screen.getByLabel('Save as profile').fill('E2E items');
  await screen.getByRole('button', { name: 'Validate & preview' }).click();
  await screen.getByRole('button', { name: 'All 5' }).waitFor();

  // Chips: the one error row; editing it re-validates it.
  await screen.getByRole('button', { name: 'Errors 1' }).click();
  const errorRow = screen.getByRole('row').filter({ hasText: 'Item name is required' });
  await errorRow.getByRole('button', { name: 'Edit' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Edit row 5').waitFor();
  await dialog.getByLabel(/^Item name/).fill('EA Syrup');
  await dialog.getByRole('button', { name: /Save & re-validate/ }).click();
  await toast('Row 5 re-validated: valid.').waitFor();
  await screen.getByRole('button', { name: 'Errors 0' }).waitFor();

  // Skip the new balm.
  await screen.getByRole('button', { name: /^All 5/ }).click();
  await screen.getByRole('row').filter({ hasText: 'EA Balm' }).getByRole('button', { name: 'Skip' }).click();
  await screen.getByRole('button', { name: 'Skipped 1' }).waitFor();

  await screen.getByRole('button', { name: 'Continue to commit' }).click();
  await screen.getByText('Unchecked: existing records are never overwritten - only new records are created.').waitFor();
  await screen.getByRole('button', { name: 'Commit import' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Commit import' }).click();
  await screen.getByText('Migration / Import ID').waitFor();
  const batch = (await screen.locator('.imp-batch').textContent()).trim();

  const jobs = await call('GET', '/imports?per_page=5');
  const job = jobs.body.data.find((j) => j.batch_code === batch);
  assert.equal(job.status, 'completed');
  for (const [label, member] of [
    ['Imported (new)', 'imported_rows'],
    ['Updated', 'updated_rows'],
    ['Skipped', 'skipped_rows'],
    ['Failed', 'failed_rows'],
    ['Duplicates', 'duplicate_rows'],
  ]) {
    const value = await screen.locator('.stat-card', { hasText: label }).locator('.stat-value').textContent();
    assert.equal(Number(value), job[member], label);
  }
  assert.equal(job.imported_rows, 3);
  assert.equal((await itemByCode('I001')).mrp, 30, 'the existing item is unchanged');
  assert.equal((await itemByCode('EA1')).name, 'EA Tonic, 200ml');
  assert.equal((await itemByCode('EA3')).name, 'EA Syrup');
  assert.equal(await itemByCode('EA4'), null, 'the skipped row is not imported');
  const profiles = await call('GET', '/import-profiles?type=items&source=generic');
  assert.deepEqual(profiles.body.data.map((p) => p.name), ['E2E items']);

  // The new items are in the item master.
  const items = await openModule(page, 'items');
  await items.getByRole('cell', { name: 'EA Tonic, 200ml' }).first().waitFor();
});

/** A new upload taken to the commit step, the profile mapping it at once. */
async function toCommitStep(tag) {
  const screen = await openCentre({ type: 'items', source: 'generic' });
  await screen.getByRole('radio', { name: /Item master/ }).waitFor();
  await screen.getByLabel('Column profile').selectOption({ label: 'E2E items' });
  await screen.getByTestId('import-file').setInputFiles({ name: `${tag}.csv`, mimeType: 'text/csv', buffer: itemFile(tag) });
  await screen.getByRole('button', { name: 'Upload & continue' }).click();
  await screen.getByRole('button', { name: /^All 5/ }).waitFor();
  await screen.getByRole('button', { name: 'Continue to commit' }).click();
  await screen.getByRole('button', { name: 'Commit import' }).waitFor();
  return screen;
}

async function commitThroughDialog(screen) {
  await screen.getByRole('button', { name: 'Commit import' }).click();
  await env.page.getByRole('dialog').getByRole('button', { name: 'Commit import' }).click();
}

test('a commit whose answer is lost ends on the job as the server has it', withLimit(), async () => {
  const { page } = env;
  const commitRoute = '**/api/v1/imports/*/commit';

  // The server gets the commit, the answer is lost: no error, the report of the completed job.
  let screen = await toCommitStep('LB');
  await page.route(commitRoute, async (route) => {
    await route.fetch();
    await route.abort('connectionreset');
  });
  await commitThroughDialog(screen);
  await screen.getByText('Migration / Import ID').waitFor();
  await screen.locator('.badge', { hasText: 'Completed' }).first().waitFor();
  assert.equal(await screen.getByRole('alert').count(), 0);
  await page.unroute(commitRoute);
  assert.ok(await itemByCode('LB1'));

  // The commit never reaches the server: the re-read finds it in preview, so step 4 stays
  // with Commit enabled and no error; nothing is imported; a second commit imports once.
  screen = await toCommitStep('LC');
  let aborted = 0;
  await page.route(commitRoute, (route) => {
    aborted += 1;
    return route.abort('connectionreset');
  });
  await commitThroughDialog(screen);
  const commit = screen.getByRole('button', { name: 'Commit import' });
  await page.waitForFunction(() => [...document.querySelectorAll('.imp-page button')].some((b) => b.textContent === 'Commit import' && !b.disabled));
  assert.equal(aborted, 1);
  assert.equal(await commit.isEnabled(), true);
  assert.equal(await screen.getByRole('alert').count(), 0);
  assert.equal(await itemByCode('LC1'), null);
  await page.unroute(commitRoute);
  await commitThroughDialog(screen);
  await screen.getByText('Migration / Import ID').waitFor();
  const found = await call('GET', '/items?search=LC%20Drops&per_page=50');
  assert.equal(found.body.total, 1, 'imported once');
});

test('a workbook of doctors goes through, an empty middle cell keeping its column', withLimit(), async () => {
  const { page } = env;
  const screen = await openCentre({ type: 'doctors', source: 'generic' });
  const book = workbook([
    ['Doctor name', 'Registration no', 'Hospital', 'Commission %'],
    ['Dr. Book One', 'XL-1', '', 2],
    ['Dr. Book Two', 'XL-2', 'Ruby Hall', 1.5],
  ]);
  await screen.getByTestId('import-file').setInputFiles({
    name: 'doctors.xlsx',
    mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    buffer: book,
  });
  await screen.getByRole('button', { name: 'Upload & continue' }).click();
  await screen.getByRole('button', { name: 'All 2' }).waitFor();
  const second = screen.getByRole('row').filter({ hasText: 'Dr. Book Two' });
  await second.getByRole('cell', { name: 'Ruby Hall' }).waitFor();
  await second.getByRole('cell', { name: '1.5' }).waitFor();
  await screen.getByRole('button', { name: 'Continue to commit' }).click();
  await screen.getByRole('button', { name: 'Commit import' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Commit import' }).click();
  await screen.getByText('Migration / Import ID').waitFor();
  const doctors = await call('GET', '/doctors?search=Dr.%20Book&per_page=10');
  assert.deepEqual(doctors.body.data.map((d) => [d.name, d.hospital ?? null]).sort(), [
    ['Dr. Book One', null],
    ['Dr. Book Two', 'Ruby Hall'],
  ]);
});

test('import log: open a job, its report file, filters, nothing found, and a cancel', withLimit(), async () => {
  const { page } = env;
  // A job left in mapping, cancelled from the centre.
  const screen = await openCentre({ type: 'doctors', source: 'generic' });
  await screen.getByTestId('import-file').setInputFiles({
    name: 'doctors.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from('Who,Where\nDr. Cancel,Pune\n'),
  });
  await screen.getByRole('button', { name: 'Upload & continue' }).click();
  await screen.getByText('Map file columns to Doctor master fields').waitFor();
  await screen.getByRole('button', { name: 'Cancel import' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel import' }).click();
  await toast('Import cancelled.').waitFor();
  await screen.getByText('This import was cancelled. Nothing was imported.').waitFor();

  const log = await openModule(page, 'import-log');
  await log.getByRole('cell', { name: 'doctors.csv' }).waitFor();
  const firstJob = (await call('GET', '/imports?status=completed&per_page=50')).body.data.at(-1);
  const row = log.getByRole('row').filter({ hasText: firstJob.batch_code });
  const [download] = await Promise.all([page.waitForEvent('download'), row.getByRole('button', { name: 'Report CSV' }).click()]);
  assert.equal(download.suggestedFilename(), `${firstJob.batch_code}_report.csv`);
  const text = await readFile(await download.path(), 'utf8');
  assert.match(text, /^Row,Status,Action,Messages,Result,Data\r\n/);
  assert.equal(text.trim().split('\r\n').length, 6);

  await log.getByRole('combobox', { name: 'Status' }).selectOption('cancelled');
  await log.getByRole('row').filter({ hasText: 'e2e-items.csv' }).first().waitFor({ state: 'detached' });
  await log.getByRole('cell', { name: 'doctors.csv' }).waitFor();
  await log.getByRole('combobox', { name: 'Status' }).selectOption('failed');
  await log.getByText('No imports yet.').waitFor();
  await log.getByRole('combobox', { name: 'Status' }).selectOption('');

  await log.getByRole('row').filter({ hasText: firstJob.batch_code }).dblclick();
  const opened = page.getByRole('tabpanel', { name: `Import ${firstJob.batch_code}` });
  await opened.getByText('Migration / Import ID').waitFor();
});
