// Idle sign-out with the page's clock under the test's control; the company allows 1 minute.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, demoLogins, fillSignIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async ({ server }) => {
  const admin = await apiSignIn(server.url, demoLogins.admin, server.password);
  const policy = await api(server.url, 'PUT', '/security-policy', { token: admin, body: { session_idle_minutes: 1 } });
  assert.equal(policy.status, 200);
});

test('the idle warning counts down, "Stay signed in" keeps the session, and idleness signs out', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.clock.install({ time: new Date('2026-12-17T09:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-17T09:00:01Z'));
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.cashier, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  const token = await page.evaluate(() => localStorage.getItem('qv.token'));

  await page.clock.runFor(47_000);
  assert.equal(await page.getByRole('alertdialog').count(), 0);
  await page.clock.runFor(3_000);
  const warning = page.getByRole('alertdialog');
  await warning.filter({ hasText: /You will be signed out in 1[01]s because of inactivity\./ }).waitFor();

  await page.getByRole('button', { name: 'Stay signed in' }).click();
  await warning.waitFor({ state: 'detached' });
  await page.clock.runFor(30_000);
  assert.equal(await page.getByRole('alertdialog').count(), 0);

  await page.clock.runFor(31_000);
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.token')), null);
  assert.equal((await api(env.server.url, 'GET', '/auth/me', { token })).status, 401);
  await page.close();
});
