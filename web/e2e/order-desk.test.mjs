// The order desk in the page the devserver serves: a patient order taken with an advance and
// moved along the scroll, and the prescriptions register's files, where an answer that is
// not a PDF or a plain image is downloaded and never run.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { capturePrints, nthPrint } from './print-capture.mjs';
import { api, apiSignIn, bound, demoLogins, openModule, openSignedIn, useDevserverAndBrowser } from './support.mjs';

const env = await useDevserverAndBrowser();

test('a patient order with an advance, along the order scroll', async () => {
  const url = env.server.url;
  const token = await apiSignIn(url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await capturePrints(page);
  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (...args) => {
      window.__opened.push(args);
      return null;
    };
  });
  await openSignedIn(page, { server: url, token });

  const orders = await openModule(page, 'patient-orders');
  await orders.getByRole('button', { name: /New order/ }).click();
  const form = page.getByRole('dialog', { name: 'New patient order' });
  // A nameless order first: refused before sending, the typed values kept.
  await form.getByLabel('or Patient name').fill('Meena Iyer');
  await form.getByRole('button', { name: 'Save order' }).click();
  await page.getByText('Add at least one medicine to the order (search above or type a free-text item)').first().waitFor();
  assert.equal(await form.getByLabel('or Patient name').inputValue(), 'Meena Iyer');

  await form.getByLabel('Mobile').fill('98765 43210');
  await form.getByLabel('Item not in master').fill('Imported insulin pen');
  await form.getByLabel('Item not in master').press('Enter');
  await form.getByText('(not in master)').waitFor();
  await form.getByLabel('Advance (₹)').fill('100');
  await form.getByRole('button', { name: 'Save order' }).click();
  const saved = page.getByText(/^Order ORD-\d{4}-\d{6} saved$/).first();
  await saved.waitFor();
  const orderNo = (await saved.textContent()).split(' ')[1];
  await form.waitFor({ state: 'detached' });

  const scroll = await openModule(page, 'order-scroll');
  await scroll.getByRole('button', { name: /^pending \(\d+\)$/ }).click();
  await scroll.getByRole('cell', { name: orderNo }).dblclick();
  const detail = page.getByRole('dialog', { name: `Order ${orderNo} - pending` });
  await detail.getByRole('button', { name: 'WhatsApp' }).click();
  await page.waitForFunction(() => window.__opened.length === 1, null, { timeout: bound(30_000) });
  const [[link, target, features]] = await page.evaluate(() => window.__opened);
  assert.match(link, /^https:\/\/wa\.me\/919876543210\?text=/);
  assert.equal(target, '_blank');
  assert.match(features, /noopener/);

  await detail.getByRole('button', { name: 'Print slip' }).click();
  const slip = await nthPrint(page, 1);
  assert.match(slip.html, /Advance received: ₹100\.00 \(cash\)/);

  await detail.getByRole('button', { name: 'Ordered' }).click();
  await page.getByRole('dialog', { name: 'Ordered from supplier' }).getByRole('button', { name: 'Mark ordered' }).click();
  await page.getByText('Marked ordered').first().waitFor();
  const stored = await api(url, 'GET', `/orders?search=${orderNo}`, { token });
  assert.equal(stored.body.data[0].status, 'ordered');
  assert.equal(stored.body.data[0].advance_amount, 100);
});

test('a prescription file that is not a PDF or an image is downloaded, never run', async () => {
  const url = env.server.url;
  const token = await apiSignIn(url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: url, token });
  const list = await api(url, 'GET', '/prescriptions', { token });
  const withPng = list.body.data.find((p) => p.attachments.some((a) => a.mime === 'image/png'));
  assert.ok(withPng, 'the seed has a prescription with a PNG');

  // The server's answer for that file is swapped for a page whose script leaves a mark.
  await page.route('**/api/v1/attachments/*/download', (route) =>
    route.fulfill({
      status: 200,
      contentType: 'text/html',
      headers: { 'Content-Disposition': 'attachment; filename="scan.html"' },
      body: '<script>localStorage.setItem("qv.marker", "ran")</script>',
    }),
  );
  const register = await openModule(page, 'prescriptions', { id: withPng.id });
  assert.ok(register);
  const detail = page.getByRole('dialog', { name: 'Prescription' });
  const [download] = await Promise.all([page.waitForEvent('download'), detail.getByRole('button', { name: 'Open' }).first().click()]);
  assert.equal(download.suggestedFilename(), 'scan.html');
  assert.equal(await page.evaluate(() => localStorage.getItem('qv.marker')), null);
  for (const other of page.context().pages()) assert.equal(await other.evaluate(() => localStorage.getItem('qv.marker')).catch(() => null), null);
});
