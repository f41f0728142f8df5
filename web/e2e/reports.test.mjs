// The dashboard and the reports in the page the devserver serves: the figures open their
// screens, a failing refresh keeps the figures under the warning, the layout at two widths in
// both themes (screenshots kept as artefacts), a saved bill read again on return, the minute's
// refresh failing, and the reports list driven by keyboard with the server's files.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { keyboardBill } from './outbox-support.mjs';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, repoRoot, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();
const artefacts = process.env.QV_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts');

async function adminPage() {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  return page;
}

/** The reports screen of a new admin page, its list box focused before any run. */
async function reportsList() {
  const page = await adminPage();
  await openModule(page, 'reports');
  // The tab's title follows the selected report ("Reports · Sales Register").
  const panel = page.getByRole('tabpanel', { name: /^Reports/ });
  await panel.getByText('Pick a report and press Run (Enter).').waitFor();
  await panel.getByRole('listbox', { name: 'Reports' }).focus();
  return { page, panel };
}

test('dashboard: figures, a stock tile opening its filter, a failed refresh, screenshots', withLimit(), async () => {
  const page = await adminPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  const panel = await openModule(page, 'dashboard');
  await panel.getByText('Today Sales').waitFor();
  await panel.getByText('Sales Trend').waitFor();

  mkdirSync(artefacts, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const width of [1366, 760]) {
      await page.setViewportSize({ width, height: 768 });
      await page.screenshot({ path: path.join(artefacts, `dashboard-${width}-${theme}.png`), fullPage: true });
    }
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await page.setViewportSize({ width: 1366, height: 768 });

  // A refresh that fails keeps the figures under the warning.
  await page.route('**/api/v1/dashboard', (route) => route.fulfill({ status: 500, body: '{"message":"Down."}', contentType: 'application/json' }));
  await panel.getByRole('button', { name: /Refresh/ }).click();
  await panel.getByText('Could not refresh - showing last loaded figures.').waitFor();
  assert.ok(await panel.getByText('Today Sales').isVisible());
  await page.unroute('**/api/v1/dashboard');

  await panel.getByRole('button', { name: /Near Expiry/ }).click();
  await page.getByRole('tabpanel', { name: /Stock/ }).waitFor();
  await page.close();
});

test('reports by keyboard: Outstanding sends the party type, then the changed one', withLimit(), async () => {
  const { page, panel } = await reportsList();
  const first = page.waitForRequest((r) => r.url().includes('/api/v1/reports/outstanding') && r.url().includes('type=customer'));
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await first;
  await panel.getByText('Receivable', { exact: true }).first().waitFor();

  await panel.getByLabel(/Party/).selectOption('supplier');
  await panel.getByText('Filters changed - press Run').waitFor();
  const second = page.waitForRequest((r) => r.url().includes('/api/v1/reports/outstanding') && r.url().includes('type=supplier'));
  await panel.getByRole('button', { name: 'Run' }).click();
  await second;

  // A bad period from the server side is refused with its text; the page stays usable.
  const refused = await page.evaluate(async () => {
    const token = localStorage.getItem('qv.token');
    const server = localStorage.getItem('qv.server');
    const r = await fetch(`${server}/api/v1/reports/sales-register?from=2024-05-01&to=2024-04-01`, { headers: { Authorization: `Bearer ${token}` } });
    return r.status;
  });
  assert.equal(refused, 422);
  await page.close();
});

const rupees = (n) => `₹ ${new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n)}`;

test('dashboard: a bill saved in Sales Entry raises Today Sales on return; a failed minute refresh keeps the figures', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await page.clock.install();
  await openSignedIn(page, { server: env.server.url, token });
  const dashboard = await openModule(page, 'dashboard');
  const todayTile = dashboard.getByRole('button', { name: /Today Sales/ });
  await todayTile.waitFor();
  const before = (await api(env.server.url, 'GET', '/dashboard', { token })).body.data.cards.today_sales;
  assert.ok((await todayTile.textContent()).includes(rupees(before)));

  await openModule(page, 'sales-entry');
  assert.equal(await keyboardBill(page, [{ batch_no: 'B01A', quantity: 2 }]), 'saved');
  const after = (await api(env.server.url, 'GET', '/dashboard', { token })).body.data.cards.today_sales;
  assert.ok(after > before, `today's sales ${before} → ${after}`);
  await page.keyboard.press('Escape');
  await openModule(page, 'dashboard');
  // The saved bill marked the figures old: they are read again at once, not at the next minute.
  await page.getByRole('button', { name: new RegExp(`Today Sales.*${rupees(after).replace(/[.₹]/g, '\\$&')}`) }).waitFor();

  // The refresh of the minute fails: the warning shows over the figures kept.
  await page.route('**/api/v1/dashboard', (route) => route.fulfill({ status: 500, body: '{"message":"Down."}', contentType: 'application/json' }));
  await page.clock.runFor(61_000);
  await page.getByText('Could not refresh - showing last loaded figures.').waitFor();
  assert.ok((await page.getByRole('button', { name: /Today Sales/ }).textContent()).includes(rupees(after)));
  await page.close();
});

test('reports: the CSV and the PDF are saved under the names the server gives', withLimit(), async () => {
  const { page, panel } = await reportsList();
  await page.keyboard.press('Home');
  await page.keyboard.press('Enter');
  const [csv] = await Promise.all([page.waitForEvent('download'), panel.getByTitle('Download full report as CSV (server)').click()]);
  assert.match(csv.suggestedFilename(), /^sales-register_\d{4}-\d{2}-01_\d{4}-\d{2}-\d{2}\.csv$/);
  const bytes = await readFile(await csv.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const pdfButton = panel.getByTitle('Download PDF');
  await pdfButton.waitFor();
  const [pdf] = await Promise.all([page.waitForEvent('download'), pdfButton.click()]);
  assert.match(pdf.suggestedFilename(), /^sales-register-\d{4}-\d{2}-01-to-\d{4}-\d{2}-\d{2}\.pdf$/);
  assert.equal((await readFile(await pdf.path())).subarray(0, 4).toString(), '%PDF');
  await page.close();
});
