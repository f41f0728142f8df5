// The counter billing screen in the page the devserver serves, driven by the keyboard from the
// sign-in on: a medicine with two batches through the chooser, a batch barcode scanned twice,
// a duplicated line that over-draws its batch, the totals and the tab's title and close
// question; then the layout at four workspace widths, with screenshots kept as artefacts.
//
// Seeded facts used (devserver/seed/demo.json): "Rabecure 20 Tablet" (MRP 56, GST 12) has the
// batches RC-2312 (6, about 45 days to expiry) and RC-2401 (40); "Calcimax D3 Tablet" (MRP 56,
// GST 12) has the one batch CMX-301 of 3 with the barcode 8901000000320; "City Care Hospital"
// is a customer with 10 % discount.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { demoLogins, repoRoot, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();
const artefacts = process.env.QV_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts');
const BARCODE = '8901000000320';

const activeLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');

async function waitForFocus(page, label) {
  await page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);
}

/**
 * Signs in with the keyboard alone (the identifier box has the focus when the page opens);
 * a page of the same browser that is still signed in goes straight on.
 */
async function keyboardSignIn(page, login) {
  await page.goto(env.server.url + '/');
  const userMenu = page.getByRole('button', { name: 'User menu' });
  const identifier = page.getByLabel(/^Phone \/ Email/);
  await userMenu.or(identifier).first().waitFor();
  if (await userMenu.count()) return;
  await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT');
  await page.keyboard.type(login);
  await page.keyboard.press('Tab');
  await page.keyboard.type(env.server.password);
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'User menu' }).waitFor();
}

const SEARCH = 'Scan Barcode or Enter Name / Composition…';
const lineRows = (page) => page.getByRole('table', { name: 'Bill lines' }).locator('tbody tr[data-row-key]');

test('a bill made with the keyboard: chooser, scans, an over-drawn batch, totals, title and close', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await keyboardSignIn(page, demoLogins.cashier);
  await page.getByRole('tab', { name: /Sales Entry/ }).waitFor();
  await waitForFocus(page, SEARCH);

  // The customer: back from the item search with Shift+Tab, then pick the 10 % party.
  for (let i = 0; i < 20 && (await activeLabel(page)) !== 'Patient / Customer'; i += 1) await page.keyboard.press('Shift+Tab');
  assert.equal(await activeLabel(page), 'Patient / Customer');
  await page.keyboard.type('City Care');
  await page.getByRole('option', { name: /City Care Hospital/ }).waitFor();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.getByText('Party A/c').waitFor();
  await page.getByText('Customer discount 10% applies to new lines.').waitFor();

  // A partial name, ↓, Enter: the chooser lists the batches earliest expiry first.
  await page.keyboard.press('Alt+Q');
  await waitForFocus(page, SEARCH);
  await page.keyboard.type('Rabecu');
  await page.getByRole('grid', { name: 'Items found' }).waitFor();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const chooser = page.getByRole('dialog', { name: 'Select batch - Rabecure 20 Tablet' });
  await chooser.waitFor();
  const batches = chooser.getByRole('option');
  assert.deepEqual(await batches.locator('td:first-child').allTextContents(), ['RC-2312', 'RC-2401']);
  assert.equal(await batches.nth(0).locator('td:nth-child(2) .neg').count(), 1, 'the near expiry is red');
  assert.equal(await batches.nth(1).locator('td:nth-child(2) .neg').count(), 0);
  await page.keyboard.press('Enter');
  await chooser.waitFor({ state: 'detached' });
  await waitForFocus(page, 'Qty, line 1');
  await page.keyboard.type('3');
  await page.keyboard.press('Enter');
  await waitForFocus(page, SEARCH);

  // A scanner types the batch barcode and Enter at once: a line without the chooser; again: qty 2.
  await page.keyboard.type(BARCODE);
  await page.keyboard.press('Enter');
  await waitForFocus(page, 'Qty, line 2');
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(await lineRows(page).count(), 2);
  await page.keyboard.press('Enter');
  await waitForFocus(page, SEARCH);
  await page.keyboard.type(BARCODE);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('input[aria-label="Qty, line 2"]')?.value === '2');
  assert.equal(await lineRows(page).count(), 2);

  // Ctrl+D puts the batch of 3 on a second line: 2 + 2 over-draw it, and both lines block.
  await waitForFocus(page, 'Qty, line 2');
  await page.keyboard.press('Control+D');
  await waitForFocus(page, 'Qty, line 3');
  assert.equal(await lineRows(page).count(), 3);
  for (const n of [2, 3]) {
    assert.match((await lineRows(page).nth(n - 1).getAttribute('class')) ?? '', /row-error/);
    assert.equal(
      await page.getByRole('textbox', { name: `Qty, line ${n}` }).getAttribute('title'),
      'Only 3 in stock (batch CMX-301)',
    );
  }
  assert.doesNotMatch((await lineRows(page).nth(0).getAttribute('class')) ?? '', /row-error/);
  // 56 × (3 + 2 + 2) = 392 at 10 % = 352.80, rounded to 353.
  assert.equal(await page.getByTestId('grand-total').textContent(), '₹ 353.00');

  // Delete on the selected quantities takes the two lines off again, focus moving up.
  await page.keyboard.press('Delete');
  await waitForFocus(page, 'Qty, line 2');
  await page.keyboard.press('Delete');
  await waitForFocus(page, 'Qty, line 1');
  assert.equal(await lineRows(page).count(), 1);

  // 56 × 3 = 168.00, 10 % = 16.80, 151.20 with GST 12 % included (16.20), Grand Total 151.
  const totals = page.getByRole('region', { name: 'Totals' });
  assert.equal(await totals.getByTestId('total-gross').textContent(), '168.00');
  assert.equal(await totals.getByTestId('total-discount').textContent(), '16.80');
  assert.equal(await totals.getByTestId('total-tax').textContent(), '16.20');
  assert.equal(await totals.getByTestId('total-round-off').textContent(), '-0.20');
  assert.equal(await totals.getByTestId('grand-total').textContent(), '₹ 151.00');

  // The tab carries the customer's name, and closing it asks first.
  const tab = page.getByRole('tab', { name: /Bill: City Care Hospital/ });
  await tab.waitFor();
  let asked = '';
  page.once('dialog', (dialog) => {
    asked = dialog.message();
    void dialog.dismiss();
  });
  await page.getByRole('button', { name: 'Close Bill: City Care Hospital' }).click();
  assert.equal(asked, 'This tab has unsaved changes. Close it and discard them?');
  assert.equal(await tab.count(), 1);
  await page.close();
});

/** Sets the window so that the workspace box is `width` wide (the sidebar and shell vary). */
async function setWorkspaceWidth(page, width) {
  let viewport = width;
  for (let i = 0; i < 4; i += 1) {
    await page.setViewportSize({ width: Math.round(viewport), height: 800 });
    // The layout of the new size is settled once two frames have been drawn.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const measured = await page.evaluate(() => document.querySelector('.workspace')?.getBoundingClientRect().width ?? 0);
    if (Math.abs(measured - width) < 1) return measured;
    viewport += width - measured;
  }
  return page.evaluate(() => document.querySelector('.workspace')?.getBoundingClientRect().width ?? 0);
}

test('the layout follows the workspace width: table or cards, and the compact bar', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await keyboardSignIn(page, demoLogins.cashier);
  await page.getByRole('tab', { name: /Sales Entry/ }).first().waitFor();
  const screen = page.getByTestId('sales-entry').first();
  await waitForFocus(page, SEARCH);
  await page.keyboard.type(BARCODE);
  await page.keyboard.press('Enter');
  await waitForFocus(page, 'Qty, line 1');

  mkdirSync(artefacts, { recursive: true });
  const cases = [
    { width: 1366, cards: false },
    { width: 900, cards: false },
    { width: 760, cards: true },
    { width: 540, cards: true },
  ];
  for (const c of cases) {
    const measured = await setWorkspaceWidth(page, c.width);
    assert.ok(Math.abs(measured - c.width) < 2, `workspace ${measured} px for ${c.width}`);
    const cards = screen.getByRole('list', { name: 'Bill lines' });
    const table = screen.getByRole('table', { name: 'Bill lines' });
    const compact = screen.getByRole('group', { name: 'Bill summary' });
    if (c.cards) await cards.waitFor();
    else await table.waitFor();
    assert.equal(await cards.count(), c.cards ? 1 : 0, `cards at ${c.width}`);
    assert.equal(await table.count(), c.cards ? 0 : 1, `table at ${c.width}`);
    assert.equal(await compact.count(), c.cards ? 1 : 0, `compact bar at ${c.width}`);
    if (c.cards) {
      // Payment moved from the action bar to the compact bar.
      assert.equal(await screen.getByRole('toolbar', { name: 'Bill actions' }).getByRole('button', { name: /Payment/ }).count(), 0);
      assert.equal(await compact.getByRole('button', { name: /Payment/ }).count(), 1);
      assert.match((await compact.textContent()) ?? '', /Items 1 · Grand Total ₹ 56\.00/);
    }
    await page.screenshot({ path: path.join(artefacts, `sales-entry-${c.width}.png`), fullPage: true });
  }
  await page.close();
});
