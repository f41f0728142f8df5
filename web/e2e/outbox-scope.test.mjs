// Offline bills belong to the shop and branch they were made in: two bills kept on the
// device in the main branch are neither counted nor sent while the page works in the camp
// branch, and are booked once the page is back in the main branch.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test, before, after } from 'node:test';
import {
  deviceOutbox,
  keyboardBill,
  launchRoutedBrowser,
  newBillByEnter,
  openBillingAs,
  routePageAssets,
  searchBox,
  startChaosProxy,
} from './outbox-support.mjs';
import { api, apiSignIn, bound, demoLogins, startDevserver, webRoot, withLimit } from './support.mjs';

const env = {};

before(async () => {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  env.origin = `http://localhost:${probe.address().port}`;
  await new Promise((resolve) => probe.close(resolve));
  env.server = await startDevserver(['--cors-origin', env.origin]);
  env.proxy = await startChaosProxy(env.server.url);
  env.browser = await launchRoutedBrowser();
  await routePageAssets(env.browser.context, env.origin, webRoot);
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
});

after(async () => {
  await env.browser?.close();
  await env.proxy?.stop();
  await env.server?.stop();
});

async function bookedUuids() {
  const { body } = await api(env.server.url, 'GET', '/sales?per_page=200', { token: env.admin });
  return body.data.map((s) => s.client_uuid).filter(Boolean);
}

async function switchBranch(page, name) {
  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: new RegExp(`^${name}`) }).click();
  await page.getByTestId('current-branch').filter({ hasText: name }).waitFor();
}

test('bills kept in one branch wait while the page works in another', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await openBillingAs(page, env.origin, { server: env.proxy.url, token: env.admin });
  await searchBox(page).waitFor();
  const before = await bookedUuids();

  // Neither the counter's save nor the syncer's first run gets through while the bills are made.
  env.proxy.setPath('/api/v1/sales', 'refuse');
  env.proxy.setPath('/api/v1/sales/sync', 'refuse');
  assert.equal(await keyboardBill(page, [{ batch_no: 'B01A', quantity: 1 }]), 'offline');
  await newBillByEnter(page);
  assert.equal(await keyboardBill(page, [{ batch_no: 'B06A', quantity: 2 }]), 'offline');
  await newBillByEnter(page);
  env.proxy.setPath('/api/v1/sales', null);
  const rows = await deviceOutbox(page);
  assert.equal(rows.filter((r) => r.status === 'pending').length, 2);

  // The syncer may run at any moment in the bills' own branch; it is let through only once
  // the page works in the other one.
  await switchBranch(page, 'Camp Branch');
  const chip = page.locator('.sync-chip');
  await chip.filter({ hasText: /^Online$/ }).waitFor();
  const refusedBefore = env.proxy.sent.length;
  env.proxy.setPath('/api/v1/sales/sync', null);
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  // A run in this branch has nothing to send: give it time to (not) send.
  await new Promise((resolve) => setTimeout(resolve, 2_500));
  assert.deepEqual(await bookedUuids(), before);
  assert.equal(env.proxy.sent.slice(refusedBefore).filter((s) => s.path.endsWith('/sync')).length, 0);
  assert.equal(await page.getByTitle('Online · 0 pending, 0 failed offline bills').count(), 1);

  await switchBranch(page, 'Main Branch');
  await chip.filter({ hasText: /^Sync 2$/ }).waitFor();
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await chip.filter({ hasText: /^Online$/ }).waitFor({ timeout: bound(30_000) });
  const booked = (await bookedUuids()).filter((u) => !before.includes(u)).sort();
  assert.deepEqual(booked, rows.map((r) => r.client_uuid).sort());
  assert.ok((await deviceOutbox(page)).every((r) => r.status === 'synced'));
  await page.close();
});
