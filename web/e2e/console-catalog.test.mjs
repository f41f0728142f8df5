// The shared catalogue between shops and the console (--seed console): a shop's own new
// manufacturer waits as pending; once staff approve it, another company finds it in its list
// with the catalogue merged in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, bound, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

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

async function namesWithCatalog(token, search) {
  const r = await api(server.url, 'GET', `/manufacturers?with_catalog=1&search=${encodeURIComponent(search)}`, { token });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body.data.map((row) => [row.name, row.source === 'catalog']);
}

test("a shop's new manufacturer is pending; approved, another company's list has it", withLimit(), async () => {
  const demo = await apiSignIn(server.url, 'admin@example.com', server.password);
  const twin = await apiSignIn(server.url, 'admin@twin.test', server.password);
  const made = await api(server.url, 'POST', '/manufacturers', { token: demo, body: { name: 'Browser Newco Labs', code: 'BNL' } });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  assert.deepEqual(await namesWithCatalog(twin, 'Browser Newco'), [], 'pending: not the catalogue’s yet');

  const owner = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
  const page = await browser.context.newPage();
  await openSignedIn(page, { server: server.url, token: owner });
  const panel = await openModule(page, 'sa-catalog');
  const companies = panel.getByRole('tab', { name: /^Companies/ });
  await companies.getByText('1 pending').waitFor();
  await companies.click();
  await panel.getByRole('button', { name: /Add company/ }).waitFor();
  await panel.getByRole('combobox', { name: 'Status' }).selectOption('pending');
  const row = panel.getByRole('row', { name: /Browser Newco Labs/ });
  await row.waitFor();
  assert.match(await row.innerText(), /Shop: Demo Pharmacy/);
  assert.match(await row.innerText(), /pending/);

  await row.getByRole('button', { name: 'Approve Browser Newco Labs' }).click();
  await page.getByText('Approved - every shop can now use it from the catalogue (no copies are made)').waitFor();
  // The pending list no longer holds it; with every status it shows approved, removable only.
  await row.waitFor({ state: 'detached' });
  await panel.getByRole('combobox', { name: 'Status' }).selectOption('');
  const approved = panel.getByRole('row', { name: /Browser Newco Labs/ });
  await approved.getByText('approved', { exact: true }).waitFor();
  assert.deepEqual(
    await approved.getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('title'))),
    ['Remove'],
  );
  await companies.getByText('1 pending').waitFor({ state: 'detached' });

  const deadline = Date.now() + bound(10_000);
  let names = await namesWithCatalog(twin, 'Browser Newco');
  while (names.length === 0 && Date.now() < deadline) names = await namesWithCatalog(twin, 'Browser Newco');
  assert.deepEqual(names, [['Browser Newco Labs', true]]);
  assert.deepEqual(await namesWithCatalog(demo, 'Browser Newco'), [['Browser Newco Labs', false]], 'the shop that added it keeps its own');
  await page.close();
});
