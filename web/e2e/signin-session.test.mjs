// Signing in through the page the devserver serves: no two-step, blank server address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, demoLogins, fillSignIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

test('sign in with a blank Server URL, keep the session over a reload, and sign out for good', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.goto(env.server.url + '/');
  await page.getByRole('heading', { name: 'Quillmere' }).waitFor();
  assert.equal(await page.title(), 'Quillmere - by Orvisk');
  // The server holds one shop: its name shows and the company code is not asked for.
  await page.getByText('Demo Pharmacy').waitFor();
  assert.equal(await page.getByLabel(/^Company Code/).count(), 0);
  assert.equal(await page.getByLabel(/^Server URL/).inputValue(), '');

  await fillSignIn(page, demoLogins.admin, 'wrong password');
  await page.getByRole('alert').filter({ hasText: 'These credentials do not match our records.' }).waitFor();

  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  assert.match(page.url(), /#\/$/);
  const token = await page.evaluate(() => localStorage.getItem('qv.token'));
  assert.ok(token);
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.server')), null);

  await page.reload();
  await page.getByRole('button', { name: 'User menu' }).waitFor();

  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  assert.match(page.url(), /#\/login$/);
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.token')), null);
  assert.equal((await api(env.server.url, 'GET', '/auth/me', { token })).status, 401);
  await page.close();
});

test('a desktop host that takes 2 s to answer shows the starting screen first; no service worker is registered', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.clock.install({ time: new Date('2026-12-17T09:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-17T09:00:01Z'));
  await page.addInitScript(() => {
    window.qvHost = {
      core: {
        invoke: (command) =>
          command === 'local_server_ensure'
            ? new Promise((resolve) =>
                setTimeout(() => resolve({ status: 'running', url: location.origin, server_id: 'dev-1' }), 2000),
              )
            : Promise.reject(new Error(`Command ${command} not found`)),
      },
    };
  });
  await page.goto(env.server.url + '/');
  await page.clock.runFor(1000);
  await page.getByText('Starting the shop server…').waitFor();
  await page.clock.runFor(1100);
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  assert.equal(await page.getByText('Starting the shop server…').count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.localServer.id')), 'dev-1');
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.server')), env.server.url);
  const registrations = await page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length);
  assert.equal(registrations, 0);
  assert.equal(env.browser.context.serviceWorkers().length, 0);
  await page.close();
});
