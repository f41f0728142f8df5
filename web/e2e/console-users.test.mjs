// Console users against the devserver (--seed console): the owner resets a shop user's
// password from the Users screen; the shop's old sign-in ends, the new password works and the
// shop's audit log shows the reset without the password.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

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

test("a reset from the console ends the shop user's sign-ins and the new password works", withLimit(), async () => {
  const cashierToken = await apiSignIn(server.url, 'cashier@twin.test', server.password);
  const owner = await apiSignIn(server.url, 'owner@quillmere.test', server.password);
  const page = await browser.context.newPage();
  await openSignedIn(page, { server: server.url, token: owner });
  const panel = await openModule(page, 'sa-users');
  const row = panel.getByRole('row', { name: /Twin Cashier/ });
  await row.getByRole('button', { name: /Reset password/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Reset password - Twin Cashier' });
  const field = dialog.locator('input[autocomplete="new-password"]');
  await field.fill('abcdefgh');
  await dialog.getByText('Use letters and numbers.').waitFor();
  assert.equal(await dialog.getByRole('button', { name: /Reset password/ }).isDisabled(), true);
  await field.fill('Twin2Reset9');
  await dialog.getByRole('button', { name: /Reset password/ }).click();
  await page.getByText('Password reset for Twin Cashier - logged out everywhere').waitFor();
  await dialog.waitFor({ state: 'detached' });

  assert.equal((await api(server.url, 'GET', '/auth/me', { token: cashierToken })).status, 401);
  const fresh = await apiSignIn(server.url, 'cashier@twin.test', 'Twin2Reset9');
  const admin = await apiSignIn(server.url, 'admin@twin.test', server.password);
  const log = await api(server.url, 'GET', '/audit-logs?event=password_reset_by_support', { token: admin });
  assert.equal(log.status, 200, JSON.stringify(log.body));
  assert.equal(log.body.data.length, 1);
  assert.ok(!JSON.stringify(log.body).includes('Twin2Reset9'));
  assert.equal((await api(server.url, 'GET', '/auth/me', { token: fresh })).status, 200);
  await page.close();
});
