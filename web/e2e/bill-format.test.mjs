// The bill format screen in the page the devserver serves: a theme and a number series are
// chosen and saved; after a reload the form holds them, the printer settings stored beside
// the bill format are untouched and the series answers the new next number.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, fillSignIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

const field = (page, label) => page.getByLabel(new RegExp('^' + label.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')));

test('theme and series are saved, survive a reload, and leave the printer settings alone', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const printers = await api(env.server.url, 'GET', '/integrations/printers', { token });
  assert.equal(printers.status, 200, JSON.stringify(printers.body));
  const chosen = { ...printers.body.data, mode: 'network', host: '192.168.1.50', port: 9100 };
  assert.equal((await api(env.server.url, 'PUT', '/integrations/printers', { token, body: chosen })).status, 200);

  const page = await env.browser.context.newPage();
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  const menu = page.getByRole('navigation', { name: 'Main menu' });
  await menu.getByRole('button', { name: 'Settings', exact: true }).click();
  await menu.getByRole('button', { name: 'Bill Format', exact: true }).click();
  await page.getByRole('heading', { name: 'Bill Format' }).waitFor();
  // The series form is filled from the server before it is edited.
  await page.waitForFunction(() => {
    const input = [...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Next bill number'))?.querySelector('input');
    return !!input && input.value !== '';
  });

  await page.getByRole('radio', { name: /SM - dot-matrix/ }).click();
  await field(page, 'Prefix (optional)').fill('CM/');
  await field(page, 'Digits').fill('5');
  await field(page, 'Next bill number').fill('42');
  await page.getByText('Next bill: CM/00042').waitFor();
  await page.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Bill format saved.').waitFor();

  await page.reload();
  await page.getByRole('heading', { name: 'Bill Format' }).waitFor();
  await page.getByText('Next bill: CM/00042').waitFor();
  assert.equal(await page.getByRole('radio', { name: /SM - dot-matrix/ }).getAttribute('aria-checked'), 'true');
  assert.equal(await field(page, 'Prefix (optional)').inputValue(), 'CM/');
  assert.equal(await field(page, 'Digits').inputValue(), '5');
  assert.equal(await field(page, 'Next bill number').inputValue(), '42');

  const after = await api(env.server.url, 'GET', '/integrations/printers', { token });
  assert.deepEqual(after.body.data, chosen);
  const series = await api(env.server.url, 'GET', '/settings/bill-number', { token });
  assert.deepEqual(series.body.data, { next: 42, digits: 5, prefix: 'CM/', reset: 'never' });
  const me = await api(env.server.url, 'GET', '/auth/me', { token });
  assert.equal(me.body.company.settings.bill_format.theme, 'dot_matrix');
  assert.equal(me.body.company.settings.bill_no_prefix, 'CM/');
  await page.close();
});
