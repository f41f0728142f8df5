// One company in the console against the devserver's console seed, with the shop in another
// browser: support logs in only once the shop allows it and the shop sees the visit; a console
// lock shows in the shop; a suspension sends the shop to sign-in until it is lifted.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, demoLogins, fillSignIn, launchBrowser, openModule, startDevserver, withLimit } from './support.mjs';

let server;
let consoleBrowser;
let shopBrowser;
let consolePage;
let shopPage;
let demoId;
let demoName;

before(async () => {
  server = await startDevserver({ seed: 'console' });
  consoleBrowser = await launchBrowser();
  shopBrowser = await launchBrowser();
  const owner = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
  const list = await api(server.url, 'GET', '/admin/companies?search=demo', { token: owner });
  const demo = list.body.data.find((c) => String(c.code).toLowerCase() === 'demo');
  demoId = demo.id;
  demoName = demo.name;

  consolePage = await consoleBrowser.context.newPage();
  await consolePage.setViewportSize({ width: 1366, height: 800 });
  await consolePage.goto(server.url + '/');
  await fillSignIn(consolePage, 'owner@quillmere.test', server.password);
  await consolePage.getByRole('button', { name: 'Toggle sidebar' }).waitFor();

  shopPage = await shopBrowser.context.newPage();
  await shopPage.setViewportSize({ width: 1366, height: 800 });
  await shopPage.goto(server.url + '/');
  await fillSignIn(shopPage, demoLogins.admin, server.password);
  await shopPage.locator('.workspace').waitFor();
});
after(async () => {
  await consoleBrowser?.close();
  await shopBrowser?.close();
  await server?.stop();
});

async function companyTab() {
  await openModule(consolePage, 'sa-company', { id: demoId });
  // The tab is titled "Company" until the company has loaded, then by its name.
  return consolePage.getByRole('tabpanel', { name: demoName, exact: true });
}

async function loginAs(reason) {
  const tab = await companyTab();
  await tab.getByRole('button', { name: 'Login as', exact: true }).click();
  const dialog = consolePage.getByRole('dialog');
  await dialog.getByText(/as the company admin for support\?/).waitFor();
  await dialog.getByRole('textbox').fill(reason);
  await dialog.getByRole('button', { name: 'Login as', exact: true }).click();
}

async function shopSupportTab() {
  const panel = await openModule(shopPage, 'shop-controls');
  await panel.getByRole('tab', { name: 'Logs' }).click();
  await panel.getByRole('tab', { name: 'Support access' }).click();
  return panel;
}

test('support logs in only once the shop allows it, its change is counted and the shop sees it ended', withLimit(), async () => {
  await loginAs('Ticket 7: customer phone');
  await consolePage.getByText('This shop has not allowed support logins (Company Settings ▸ Support access).').first().waitFor();

  const controls = await shopSupportTab();
  await controls.getByRole('checkbox', { name: /Allow Quillmere support to log in/ }).click();
  const saved = shopPage.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/v1/shop-controls');
  await shopPage.keyboard.press('Control+s');
  assert.equal((await saved).status(), 200);

  await loginAs('Ticket 7: customer phone');
  await consolePage.getByText(/by Super Admin - every action is audited\./).waitFor();
  await consolePage.locator('.workspace').waitFor();
  const token = await consolePage.evaluate(() => localStorage.getItem('qv.token'));
  const me = await api(server.url, 'GET', '/auth/me', { token });
  assert.equal(me.body.user.email, demoLogins.admin);
  const edited = await api(server.url, 'POST', '/customers', { token, body: { name: 'Changed By Support', phone: '9000012345' } });
  assert.equal(edited.status, 201, JSON.stringify(edited.body));

  await consolePage.getByRole('button', { name: 'Return to Super Admin' }).click();
  await consolePage.getByRole('button', { name: 'Toggle sidebar' }).waitFor();
  await consolePage.locator('.sa-shell').waitFor();
  assert.equal((await api(server.url, 'GET', '/auth/me', { token })).status, 401, 'the support token ends with the return');

  const panel = await shopSupportTab();
  const history = panel.getByRole('table', { name: 'Support access history' });
  const row = history.getByRole('row').filter({ hasText: 'Ticket 7: customer phone' });
  await row.getByText('Ended').waitFor();
  await row.getByText('Platform Owner').waitFor();
  assert.equal(await row.getByRole('cell', { name: '1', exact: true }).count(), 1, 'the one change is counted');
});

test('a console lock on the bridge shows disabled in the shop', withLimit(), async () => {
  const tab = await companyTab();
  await tab.getByRole('tab', { name: 'Settings' }).click();
  await tab.getByRole('checkbox', { name: 'Lock bridge_mandatory' }).check();
  await tab.getByRole('button', { name: 'Save', exact: true }).click();
  await consolePage.getByText('Company settings saved').first().waitFor();

  await shopPage.reload();
  const panel = await openModule(shopPage, 'shop-controls');
  await panel.getByRole('tab', { name: 'General' }).click();
  assert.equal(await panel.getByRole('checkbox', { name: /block actions when the shop server/ }).isDisabled(), true);
  await panel.getByTitle('Managed by Quillmere for your shop').first().waitFor();
});

test('a suspension sends the shop to sign-in with its text until Activate', withLimit(), async () => {
  const tab = await companyTab();
  await tab.getByRole('button', { name: 'Suspend', exact: true }).click();
  const dialog = consolePage.getByRole('dialog');
  await dialog.getByRole('textbox').fill('Unpaid invoice');
  await dialog.getByRole('button', { name: 'Suspend', exact: true }).click();
  await consolePage.getByText('Company suspended').first().waitFor();
  await tab.getByText('Suspended: Unpaid invoice').waitFor();

  // The shop's next request finds its token gone.
  await shopPage.reload();
  await shopPage.getByLabel(/^Phone \/ Email/).waitFor();
  await fillSignIn(shopPage, demoLogins.admin, server.password);
  await shopPage.getByText('This company is suspended - contact Quillmere support.').first().waitFor();

  await tab.getByRole('button', { name: 'Activate', exact: true }).click();
  await consolePage.getByRole('dialog').getByRole('button', { name: 'Activate', exact: true }).click();
  await consolePage.getByText('Company activated').first().waitFor();
  await shopPage.getByRole('button', { name: 'Login', exact: true }).click();
  await shopPage.locator('.workspace').waitFor();
});
