// The vendor console against the devserver's console seed: the owner creates a company and
// hands its login to the customer; a support member is refused by the server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, fillSignIn, launchBrowser, signInThroughForm, startDevserver, withLimit } from './support.mjs';

let server;
let browser;

before(async () => {
  server = await startDevserver(['--seed', 'console', '--platform-domain', 'shops.test']);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const signedInPage = (who, { width = 1366, height = 768 } = {}) => signInThroughForm(browser, server, who, { width, height });

async function signOut(page) {
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

test('the owner creates a company and its admin signs in with the handed-over password', withLimit(), async () => {
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  const page = await signedInPage('owner@quillmere.test');
  await page.locator('.sa-toolbar').getByRole('button', { name: 'New company' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel(/Pharmacy \/ company name/).fill('Shri Ram & Sons');
  await dialog.getByText('shri-ram-sons.shops.test - leave empty to make it from the name').waitFor();
  await dialog.getByLabel('GSTIN').fill(' 27abcde1234f1z5 ');
  assert.equal(await dialog.getByLabel('State code', { exact: true }).inputValue(), '27');
  await dialog.getByRole('button', { name: /Next/ }).click();
  await dialog.getByLabel(/Admin full name/).fill('Ram Admin');
  await dialog.getByLabel(/Admin email/).fill('ram@example.test');
  await dialog.getByLabel(/^Username/).fill('ramadmin');
  await dialog.locator('input[autocomplete="new-password"]').fill('ram12345x');
  await dialog.getByRole('button', { name: /Next/ }).click();
  await dialog.getByRole('button', { name: /Create company/ }).click();
  await dialog.getByText(/Shri Ram & Sons is ready/).waitFor();
  const sheet = await dialog.locator('.cred-box').innerText();
  assert.match(sheet, /Username: ramadmin/);
  assert.match(sheet, /Password: ram12345x/);
  await dialog.getByRole('button', { name: 'Copy', exact: true }).click();
  await page.getByText('Copied to clipboard').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), sheet);
  await dialog.getByRole('button', { name: 'Open company' }).click();
  await page.getByRole('tab', { name: /Shri Ram & Sons/ }).or(page.locator('.tab', { hasText: 'Shri Ram & Sons' })).first().waitFor();
  await signOut(page);

  const shop = await apiSignIn(server.url, 'ramadmin', 'ram12345x');
  const me = await api(server.url, 'GET', '/auth/me', { token: shop });
  assert.equal(me.body.company.name, 'Shri Ram & Sons');
});

test('a support member sees the refusal; without abilities every module shows and the server still refuses', withLimit(), async () => {
  const page = await signedInPage('support@quillmere.test');
  await page.locator('.sa-toolbar').getByRole('button', { name: 'New company' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel(/Pharmacy \/ company name/).fill('Support Try');
  await dialog.getByRole('button', { name: /Next/ }).click();
  await dialog.getByLabel(/Admin full name/).fill('Try Admin');
  await dialog.getByLabel(/Admin email/).fill('try@example.test');
  await dialog.locator('input[autocomplete="new-password"]').fill('try12345x');
  await dialog.getByRole('button', { name: /Next/ }).click();
  await dialog.getByRole('button', { name: /Create company/ }).click();
  await page.getByText('Your platform role does not allow this.').first().waitFor();
  await dialog.getByRole('button', { name: '2 Admin user' }).click();
  assert.equal(await dialog.getByLabel(/Admin email/).inputValue(), 'try@example.test', 'a refusal keeps the values');
  assert.equal(await page.locator('.sidebar').getByText('Server Environment').count(), 0);
  await signOut(page);

  const open = await browser.context.newPage();
  // The session comes from the sign-in answer and from /auth/me: both lose the list.
  await open.route(/\/api\/v1\/auth\/(me|login)$/, async (route) => {
    const response = await route.fetch();
    const body = await response.json();
    delete body.platform_abilities;
    await route.fulfill({ response, json: body });
  });
  await open.goto(server.url + '/');
  await open.evaluate(() => localStorage.clear());
  await open.reload();
  await fillSignIn(open, 'support@quillmere.test', server.password);
  await open.getByText('QV Super Admin').first().waitFor();
  assert.equal(await open.locator('.sa-shell').count(), 1);
  await open.getByRole('button', { name: 'Operations' }).click();
  await open.getByText('Server Environment').waitFor();
  const refused = await api(server.url, 'POST', '/admin/companies', {
    token: await apiSignIn(server.url, 'support@quillmere.test', server.password),
    body: { name: 'X', admin_name: 'X', admin_email: 'x@example.test', admin_password: 'abc12345' },
  });
  assert.equal(refused.status, 403);
  await signOut(open);
});

test('at 390 px opening a module from the drawer closes it', withLimit(), async () => {
  const page = await signedInPage('owner@quillmere.test', { width: 390, height: 844 });
  await page.getByRole('button', { name: 'Toggle sidebar' }).click();
  const drawer = page.getByText('Master Catalogue');
  await page.getByRole('button', { name: 'Companies' }).first().click();
  await drawer.click();
  await page.getByRole('heading', { name: 'Master Catalogue' }).waitFor();
  assert.equal(await page.locator('.drawer-backdrop').count(), 0);
  await signOut(page);
});
