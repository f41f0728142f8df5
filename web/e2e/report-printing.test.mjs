// Report Printing in the page the devserver serves: a report with a bad "Days" keeps its
// figures under the server's refusal, a wide report prints on A4 landscape by Ctrl+P, the
// SM menu's leaf opens the tab under its own title and generates, and the text and HTML files
// equal their fixtures with a patient's "<b>Bold</b>" kept as text. Screenshots of the screen
// at two widths in both themes are kept as artefacts.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { capturePrints, nthPrint } from './print-capture.mjs';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, repoRoot, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();
const artefacts = process.env.QV_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts');
const fixture = (name) => readFileSync(path.join(repoRoot, 'fixtures/report-printing', name), 'utf8');

/** The shown tab panel (its name follows the selected report). */
const shownPanel = (page) => page.locator('section[role="tabpanel"]:not([hidden])').first();

async function adminPage(prints = false) {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  if (prints) await capturePrints(page);
  await openSignedIn(page, { server: env.server.url, token });
  return { page, token };
}

async function pick(panel, group, report) {
  await panel.getByRole('button', { name: group, exact: true }).click();
  await panel.getByRole('button', { name: report, exact: true }).click();
}

test('a refused "Days" keeps the figures; Ctrl+P on nine columns prints A4 landscape; screenshots', withLimit(), async () => {
  const { page } = await adminPage(true);
  await page.setViewportSize({ width: 1366, height: 768 });
  await openModule(page, 'samarth-reports');
  const panel = shownPanel(page);
  await panel.getByText('Choose a report from the list (same groups as SM ▸ Report Printing).').waitFor();

  await pick(panel, 'Item Reports', 'List of Items expiring');
  const days = panel.getByLabel('Days');
  await days.fill('3650');
  await panel.getByRole('button', { name: 'Generate' }).click();
  // The first row of figures: a batch with its expiry date.
  const firstRow = panel.locator('tbody tr').first();
  await panel.locator('tbody tr').filter({ hasText: /\d{2}\/\d{2}\/\d{4}/ }).first().waitFor();
  const shown = await firstRow.textContent();
  await days.fill('abc');
  const refused = page.waitForResponse((r) => r.url().includes('/samarth-reports/list-of-items-expiring') && r.status() === 422);
  await panel.getByRole('button', { name: 'Generate' }).click();
  await refused;
  await page.getByText('The days must be a whole number from 1 to 3650.').waitFor();
  assert.equal(await firstRow.textContent(), shown);
  assert.equal(await days.inputValue(), 'abc');

  mkdirSync(artefacts, { recursive: true });
  await panel.getByRole('button', { name: 'Graph' }).click();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const width of [1366, 760]) {
      await page.setViewportSize({ width, height: 768 });
      await page.screenshot({ path: path.join(artefacts, `report-printing-${width}-${theme}.png`), fullPage: true });
    }
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await page.setViewportSize({ width: 1366, height: 768 });

  await pick(panel, 'Checklist Reports', 'Sales report (detailed)');
  await panel.getByRole('button', { name: 'Print', exact: true }).waitFor();
  assert.equal(await panel.locator('thead th').count() >= 9, true);
  await panel.getByRole('button', { name: 'Generate' }).focus();
  await page.keyboard.press('Control+p');
  const print = await nthPrint(page, 1);
  assert.match(print.pageRule, /size:\s*a4 landscape/i);
  assert.match(print.text, /Sales report \(detailed\)/);
  await page.close();
});

test('the SM menu leaf opens its report; text and HTML files equal their fixtures; markup stays text', withLimit(), async () => {
  const { page, token } = await adminPage();
  const made = await api(env.server.url, 'POST', '/customers', { token, body: { name: '<b>Bold</b>', phone: '98450 12345', opening_balance: 1234.5 } });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const answered = await api(env.server.url, 'POST', '/compatibility/experience', { token, body: { choice: 'samarth', coverage: 'full' } });
  assert.equal(answered.status, 200, JSON.stringify(answered.body));
  await page.reload();

  const bar = page.getByRole('menubar', { name: 'Menu bar' });
  const generated = page.waitForResponse((r) => r.url().includes('/api/v1/samarth-reports/patient-outstanding'));
  await bar.getByRole('menuitem', { name: 'Report Printing' }).click();
  await page.getByRole('menuitem', { name: 'Receipt/Payment Reports' }).click();
  await page.getByRole('menuitem', { name: 'Patient Outstanding' }).click();
  await generated;
  await page.getByRole('tab', { name: /Patient Outstanding/ }).waitFor();
  const panel = shownPanel(page);

  const patient = panel.getByRole('combobox', { name: 'Patient' });
  await patient.fill('Bold');
  await page.getByRole('option', { name: /<b>Bold<\/b>/ }).click();
  const filtered = page.waitForResponse((r) => r.url().includes(`customer_id=${made.body.data.id}`));
  await panel.getByRole('button', { name: 'Generate' }).click();
  await filtered;
  await panel.getByRole('cell', { name: '<b>Bold</b>' }).waitFor();

  const saved = async (button) => {
    const [file] = await Promise.all([page.waitForEvent('download'), panel.getByRole('button', { name: button, exact: true }).click()]);
    return { name: file.suggestedFilename(), text: await readFile(await file.path(), 'utf8') };
  };
  const text = await saved('Text');
  assert.equal(text.name, 'patient-outstanding.txt');
  assert.equal(text.text, fixture('patient-outstanding.txt'));
  const html = await saved('HTML');
  assert.equal(html.name, 'patient-outstanding.html');
  assert.equal(html.text, fixture('patient-outstanding.html'));

  // Opened as a page, the patient's name is text, not bold markup.
  const view = await env.browser.context.newPage();
  await view.setContent(html.text);
  assert.equal(await view.locator('tbody b').count(), 0);
  assert.equal(await view.locator('tbody td').first().textContent(), '<b>Bold</b>');
  await view.close();
  await page.close();
});
