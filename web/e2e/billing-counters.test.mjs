// Two counters of the demo shop on the billing screen, by keyboard: a bill held at counter A
// and restored at counter B (A's stale counter button then says it could not remove it), a
// line replaced by a substitute of another strength or form (Alt+G), the short book (Alt+B),
// the margin panel hidden across a reload (Ctrl+M) and absent for the cashier, and Minus in a
// quantity cell handing the return to the sales history.
//
// Seeded facts used (devserver/seed/demo.json): batch B01A of "Paracip 500 Tablet" (rate 27,
// 30 on the shelf) and B06A of "Cetrizap 10 Tablet" (rate 18); "Paracip 500 Tablet" has the
// substitutes "Feverex Syrup 60ml" (another dosage form: different strength, first by name,
// batches B03A and B03B) and "Paracip 650 Tablet".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { openBillingAs, searchBox } from './outbox-support.mjs';
import { apiSignIn, chromiumArgs, demoLogins, readyContext, startDevserver, withLimit } from './support.mjs';

const env = {};

before(async () => {
  env.server = await startDevserver();
  env.browser = await chromium.launch({
    executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
});

after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

/** A counter: its own browser context (storage of its own), on the billing screen as `token`. */
async function counter(token) {
  const context = await readyContext(await env.browser.newContext({ viewport: { width: 1366, height: 768 } }));
  const page = await context.newPage();
  // The page's own questions (leaving a bill with lines) are answered yes.
  page.on('dialog', (dialog) => void dialog.accept());
  await openBillingAs(page, env.server.url, { server: env.server.url, token });
  return page;
}

async function waitForFocus(page, label) {
  await page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label);
}

const lineRows = (page) => page.getByRole('table', { name: 'Bill lines' }).locator('tbody tr[data-row-key]');

/** The grid's lines as name and quantity. */
async function lines(page) {
  const rows = lineRows(page);
  const out = [];
  for (let i = 0; i < (await rows.count()); i += 1) {
    const qty = await page.getByRole('textbox', { name: `Qty, line ${i + 1}` }).inputValue();
    const name = (await rows.nth(i).locator('td.se-name b').innerText()).trim();
    out.push({ name, qty });
  }
  return out;
}

const grandTotal = (page) => page.getByTestId('grand-total').innerText();

/** Scans each batch number into the bill and types its quantity (no payment). */
async function addLines(page, wanted) {
  const start = await lineRows(page).count();
  for (const [i, line] of wanted.entries()) {
    const at = start + i + 1;
    await searchBox(page).focus();
    await waitForFocus(page, 'Scan Barcode or Enter Name / Composition…');
    await page.keyboard.type(line.batch_no);
    await page.keyboard.press('Enter');
    await waitForFocus(page, `Qty, line ${at}`);
    await page.keyboard.press('Control+a');
    await page.keyboard.type(String(line.quantity));
    await page.keyboard.press('Enter');
  }
}

/**
 * The active workspace tab, once it is one of `key` when given: its module key, id and
 * parameters, read from the tab's own context.
 */
async function activeTab(page, key = null) {
  const handle = await page.waitForFunction((key) => {
    const panel = document.querySelector('section[role="tabpanel"].ws-tile-active, section[role="tabpanel"].ws-panel:not([hidden])');
    const first = panel?.querySelector(':scope > .ws-tile-body')?.firstElementChild;
    const fiberKey = first && Object.keys(first).find((k) => k.startsWith('__reactFiber$'));
    for (let f = fiberKey ? first[fiberKey] : null; f; f = f.return) {
      const value = f.memoizedProps?.value;
      if (value && typeof value.moduleKey === 'string' && typeof value.tabId === 'string') {
        if (key !== null && value.moduleKey !== key) return null;
        return { key: value.moduleKey, id: value.tabId, params: value.params ?? {} };
      }
    }
    return null;
  }, key);
  return handle.jsonValue();
}

test('held bill across two counters, substitute, short book, margin and the return hand-off', withLimit(), async () => {
  const a = await counter(env.admin);
  const b = await counter(env.cashier);

  // ---- counter A bills two lines and holds them ----
  await addLines(a, [
    { batch_no: 'B01A', quantity: 2 },
    { batch_no: 'B06A', quantity: 1 },
  ]);
  const held = await lines(a);
  assert.deepEqual(held.map((l) => l.qty), ['2', '1']);
  await a.keyboard.press('F12');
  await a.getByText('Bill held (2 items). Retrieve with Ctrl+R.').waitFor();
  await a.getByText('No items yet - search an item or scan a barcode above.').waitFor();
  const stale = a.getByRole('group', { name: 'Held bills (counters)' }).getByRole('button', { name: /^1 · Walk in · ₹ / });
  await stale.waitFor();

  // ---- counter B sees it, restores it with Ctrl+R and Enter; Ctrl+R never reloads ----
  await b.reload();
  await searchBox(b).waitFor();
  await b.getByRole('group', { name: 'Held bills (counters)' }).getByRole('button', { name: /^1 · Walk in · ₹ [\d,.]+$/ }).waitFor();
  await b.evaluate(() => (window.__sameDocument = true));
  await b.keyboard.press('Control+r');
  const list = b.getByRole('dialog', { name: 'Retrieve held bill' });
  await list.getByRole('option').first().waitFor();
  await b.keyboard.press('Enter');
  await b.getByText('Held bill restored.').waitFor();
  assert.deepEqual(await lines(b), held);
  assert.equal(await b.evaluate(() => window.__sameDocument), true, 'Ctrl+R did not reload the page');
  await b.getByRole('group', { name: 'Held bills (counters)' }).waitFor({ state: 'detached' });

  // The cashier has no margin panel; Ctrl+M passes.
  await b.keyboard.press('Control+m');
  assert.equal(await b.getByRole('group', { name: 'Margin' }).count(), 0);
  assert.equal(await b.getByText(/^Margin hidden/).count(), 0);

  // ---- A's stale counter button restores its copy, but cannot remove it any more ----
  await stale.focus();
  await a.keyboard.press('Enter');
  await a.getByText('Restored, but could not remove it from the held list: This held bill was already restored or discarded.').waitFor();
  assert.deepEqual(await lines(a), held);

  // ---- Alt+G on the first line: a substitute of another form, in its place ----
  await a.getByRole('textbox', { name: 'Qty, line 1' }).focus();
  const before = await grandTotal(a);
  await a.keyboard.press('Alt+g');
  const alternatives = a.getByRole('dialog', { name: 'Alternatives for Paracip 500 Tablet' });
  const first = alternatives.getByRole('option').first();
  await first.waitFor();
  assert.match(await first.innerText(), /Feverex Syrup 60ml/);
  assert.match(await first.innerText(), /different strength/);
  await a.keyboard.press('Enter');
  const question = a.getByRole('dialog', { name: 'Substitute medicine' });
  await question.getByText('Substitute Paracip 500 Tablet with Feverex Syrup 60ml?').waitFor();
  await question.getByText('Warning: different strength / dosage form.').waitFor();
  await a.waitForFunction(() => document.activeElement?.classList.contains('dialog-confirm'));
  await a.keyboard.press('Enter');
  const chooser = a.getByRole('dialog', { name: 'Select batch - Feverex Syrup 60ml' });
  await chooser.getByRole('option').first().waitFor();
  await a.keyboard.press('Enter');
  await chooser.waitFor({ state: 'detached' });
  await waitForFocus(a, 'Qty, line 1');
  assert.deepEqual(await lines(a), [{ name: 'Feverex Syrup 60ml', qty: '2' }, held[1]]);
  assert.notEqual(await grandTotal(a), before, 'the totals follow the new line');

  // ---- Alt+B, Enter twice: one open entry of 2 ----
  const answers = [];
  for (let i = 0; i < 2; i += 1) {
    const answer = a.waitForResponse((r) => r.url().endsWith('/api/v1/short-book') && r.request().method() === 'POST');
    await a.keyboard.press('Alt+b');
    await a.getByRole('dialog', { name: 'Short Book' }).getByText('Quantity of Feverex Syrup 60ml to re-order:').waitFor();
    await a.waitForFunction(() => document.activeElement?.classList.contains('dialog-input'));
    await a.keyboard.press('Enter');
    answers.push(await (await answer).json());
    await a.getByRole('dialog', { name: 'Short Book' }).waitFor({ state: 'detached' });
    // The note ends by handing the focus back to the search box, once its answer is in: an
    // Alt+B before that would open the next question only to lose its focus to the search.
    await waitForFocus(a, 'Scan Barcode or Enter Name / Composition…');
  }
  assert.equal(answers[1].merged, true);
  assert.equal(answers[1].data.id, answers[0].data.id);
  assert.equal(Number(answers[1].data.quantity), 2);
  assert.equal(answers[1].data.status ?? 'open', 'open');

  // ---- Ctrl+M hides the margin panel, and it stays hidden after a reload ----
  await a.getByRole('group', { name: 'Margin' }).waitFor();
  await a.keyboard.press('Control+m');
  await a.getByText('Margin hidden — Ctrl+M to show').waitFor();
  await a.reload();
  await searchBox(a).waitFor();
  await addLines(a, [{ batch_no: 'B01A', quantity: 1 }]);
  await a.getByText('Margin hidden — Ctrl+M to show').waitFor();
  assert.equal(await a.getByRole('group', { name: 'Margin' }).count(), 0);
  await a.keyboard.press('Control+m');
  await a.getByRole('group', { name: 'Margin' }).waitFor();

  // ---- Minus in a quantity cell: the chooser, Enter → the sales history in return mode ----
  const billing = await activeTab(a);
  assert.equal(billing.key, 'sales-entry');
  await a.getByRole('textbox', { name: 'Qty, line 1' }).focus();
  await a.keyboard.press('Minus');
  const chooserDialog = a.getByRole('dialog', { name: 'Sales return' });
  await chooserDialog.waitFor();
  await a.keyboard.press('Enter');
  const history = await activeTab(a, 'sales-history');
  assert.deepEqual(history.params, { mode: 'return' });

  // From a second billing tab the same sales history tab comes forward.
  await a.getByRole('button', { name: 'Open new tab' }).click();
  await a.getByRole('menuitem', { name: 'Sales Entry' }).click();
  const second = await activeTab(a, 'sales-entry');
  assert.notEqual(second.id, billing.id);
  await addLines(a, [{ batch_no: 'B06A', quantity: 1 }]);
  await a.getByRole('textbox', { name: 'Qty, line 1' }).focus();
  await a.keyboard.press('Minus');
  await chooserDialog.waitFor();
  await a.keyboard.press('Enter');
  const again = await activeTab(a, 'sales-history');
  assert.equal(again.id, history.id, 'the open sales history tab is reused');
  assert.deepEqual(again.params, { mode: 'return' });

  // Esc in the chooser leaves the bill as it was.
  await a.getByRole('tab', { name: /^Bill: Walk in/ }).first().click();
  assert.equal((await activeTab(a, 'sales-entry')).id, billing.id);
  const kept = await lines(a);
  await a.getByRole('textbox', { name: 'Qty, line 1' }).focus();
  await a.keyboard.press('Minus');
  await chooserDialog.waitFor();
  await a.keyboard.press('Escape');
  await chooserDialog.waitFor({ state: 'detached' });
  assert.equal((await activeTab(a)).key, 'sales-entry');
  assert.deepEqual(await lines(a), kept);
  await a.context().close();
  await b.context().close();
});
