// Purchase history and purchase orders in the page the devserver serves: a seeded bill of
// last month returned in part and refused where its batch has sold down, its PDF and label
// hand-off; a new order from search and suggestions, moved, printed on A4 and received
// through the purchase entry; a reader without the right to return.
//
// Seeded facts used (devserver/src/seed_buying.cpp): last month's bill "PPD/5120" of
// "Pune Pharma Distributors" with Cetrizap 10 Tablet 7 (batch CZ-2301), Pantop 40 Tablet
// 10 whose batch PT-2302 sold down to 2, and Glucomet 500 Tablet partly returned.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { capturePrints, nthPrint } from './print-capture.mjs';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (env) => {
  env.store = await apiSignIn(env.server.url, demoLogins.storeKeeper, env.server.password);
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
});

const SUPPLIER = 'Pune Pharma Distributors';

async function newPage(token) {
  const page = await env.browser.context.newPage();
  await capturePrints(page);
  await openSignedIn(page, { server: env.server.url, token });
  return page;
}

async function batchQuantity(batchNo) {
  const r = await api(env.server.url, 'GET', `/inventory/batches?batch_no=${encodeURIComponent(batchNo)}&include_empty=1`, {
    token: env.admin,
  });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.data.length, 1, `one batch ${batchNo}`);
  return Number(r.body.data[0].quantity);
}

/** Picks an option of a combobox by typing its name. */
async function pick(scope, page, label, name) {
  const box = scope.getByRole('combobox', { name: label });
  await box.fill(name.slice(0, 8));
  await page.getByRole('option', { name: new RegExp(name) }).first().click();
}

async function seededBill(page) {
  await page.keyboard.press('F7');
  const panel = page.getByRole('tabpanel', { name: 'Purchase History', exact: true });
  await panel.getByText('Supplier invoices received').waitFor();
  await pick(panel, page, 'Supplier', SUPPLIER);
  await panel.getByLabel('Date presets').selectOption({ label: 'Last month' });
  await panel.getByRole('cell', { name: 'PPD/5120' }).dblclick();
  const dialog = page.getByRole('dialog');
  await dialog.getByText(/^Purchase PUR-\d+ - Pune Pharma Distributors$/).waitFor();
  return { panel, dialog };
}

test('a bill of last month goes back in part; a batch sold down refuses its line, values kept', withLimit(), async () => {
  const page = await newPage(env.store);
  try {
    const before = await batchQuantity('CZ-2301');
    const { dialog } = await seededBill(page);
    await dialog.getByRole('button', { name: 'Purchase return' }).click();
    await dialog.getByLabel('Return qty of line 1').fill('3');
    await dialog.getByPlaceholder('e.g. Damaged in transit, near expiry, wrong item').fill('Damaged in transit');
    await dialog.getByRole('button', { name: 'Save return' }).click();
    await page.getByText(/^Purchase return PR-\d{4}-\d{6} saved \(₹ [\d,.]+\)$/).waitFor();
    const first = dialog.locator('tbody tr[data-line="1"]');
    await first.locator('td').nth(6).filter({ hasText: /^3$/ }).waitFor();
    assert.equal(await batchQuantity('CZ-2301'), before - 3);

    await dialog.getByRole('button', { name: 'Purchase return' }).click();
    await dialog.getByLabel('Return qty of line 2').fill('3');
    await dialog.getByPlaceholder('e.g. Damaged in transit, near expiry, wrong item').fill('Wrong item');
    await dialog.getByRole('button', { name: 'Save return' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Only 2 in stock (batch PT-2302)' }).waitFor();
    const second = dialog.locator('tbody tr[data-line="2"]');
    assert.match((await second.getAttribute('class')) ?? '', /row-error/);
    assert.equal(await dialog.getByLabel('Return qty of line 2').inputValue(), '3');
    assert.equal(await batchQuantity('PT-2302'), 2);
  } finally {
    await page.close();
  }
});

test('the bill downloads as its entry number and hands its stock to label printing', withLimit(), async () => {
  const page = await newPage(env.admin);
  try {
    const { dialog } = await seededBill(page);
    const title = await dialog.getByText(/^Purchase PUR-\d+ - /).textContent();
    const entryNo = title.match(/PUR-\d+/)[0];
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'PDF' }).click()]);
    assert.equal(download.suggestedFilename(), `${entryNo}.pdf`);
    assert.equal((await readFile(await download.path())).subarray(0, 5).toString(), '%PDF-');
    await dialog.getByRole('button', { name: 'Print labels' }).click();
    await page.getByRole('tab', { name: /Label/ }).waitFor();
    await page.locator(`text=${entryNo} >> visible=true`).first().waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
  } finally {
    await page.close();
  }
});

test('a new order from search and suggestions is created, sent, printed on A4 and received', withLimit(), async () => {
  const page = await newPage(env.admin);
  try {
    await page.keyboard.press('F8');
    const panel = page.getByRole('tabpanel', { name: 'Purchase Orders', exact: true });
    await panel.getByRole('button', { name: /New PO/ }).click();
    const dialog = page.getByRole('dialog');
    await pick(dialog, page, 'Supplier', SUPPLIER);
    const search = dialog.getByPlaceholder('Add item to PO…');
    for (let i = 0; i < 2; i++) {
      await search.fill('Paracip 500');
      await page.getByRole('grid', { name: 'Items found' }).getByText('Paracip 500 Tablet', { exact: true }).click();
    }
    assert.equal(await dialog.getByLabel('Qty of line 1').inputValue(), '2');
    await dialog.getByLabel('Rate of line 1').fill('22');
    await dialog.getByRole('button', { name: 'Auto-suggest' }).click();
    await dialog.getByRole('button', { name: /^Add \d+ selected$/ }).click();
    await page.getByText(/suggested item\(s\) added/).waitFor();
    await page.keyboard.press('Control+s');
    await page.getByText(/^Purchase order PO-\d{4}-\d{6} created$/).waitFor();
    const detail = page.getByRole('dialog');
    await detail.getByText(/^Purchase order PO-/).waitFor();
    await detail.getByRole('button', { name: 'Mark sent' }).click();
    await page.getByText(/→ sent$/).waitFor();
    await detail.getByRole('button', { name: 'Mark received' }).waitFor();

    await page.keyboard.press('Control+p');
    const printed = await nthPrint(page, 1);
    for (const text of ['PURCHASE ORDER', 'Estimated total', 'Authorised signatory', 'Paracip 500 Tablet']) assert.ok(printed.text.includes(text), text);
    assert.match(printed.pageRule, /size:\s*A4/i);

    const poNo = (await detail.getByText(/^Purchase order PO-/).textContent()).replace('Purchase order ', '');
    await detail.getByRole('button', { name: 'Receive → Purchase Entry' }).click();
    await page.getByRole('tab', { name: /^Purchase · Pune Pharma Distributors/ }).waitFor();
    await page.getByText(new RegExp(`^Loaded \\d+ line\\(s\\) from ${poNo}\\.`)).waitFor();
    await page.getByRole('textbox', { name: 'Invoice no' }).fill('PPD/8801');
    const lines = await page.getByRole('textbox', { name: /^Batch, line \d+$/ }).count();
    for (let line = 1; line <= lines; line++) {
      await page.getByRole('textbox', { name: `Batch, line ${line}` }).fill(`PO-R${line}`);
    }
    await page.keyboard.press('Control+s');
    await page.getByText(/^Purchase saved - entry PUR-\d{4}-\d{6} \(PPD\/8801\)$/).waitFor();

    // Back in the orders: the order is received, its lines green.
    await page.keyboard.press('F8');
    const orders = page.getByRole('tabpanel', { name: 'Purchase Orders', exact: true });
    await orders.getByRole('cell', { name: poNo }).dblclick();
    const received = page.getByRole('dialog');
    await received.getByText('Received', { exact: true }).last().waitFor();
    await received.locator('tbody tr.row-valid').first().waitFor();
    assert.equal(await received.locator('tbody tr').count(), await received.locator('tbody tr.row-valid').count());
    assert.equal(await received.getByRole('button', { name: 'Receive → Purchase Entry' }).count(), 0);
  } finally {
    await page.close();
  }
});

test('a reader of purchases sees no return, and the server refuses one', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, 'purchases@example.com', env.server.password);
  const list = await api(env.server.url, 'GET', '/purchases?per_page=1', { token });
  assert.equal(list.status, 200, JSON.stringify(list.body));
  const refused = await api(env.server.url, 'POST', `/purchases/${list.body.data[0].id}/returns`, {
    token,
    body: { items: [{ purchase_item_id: 1, quantity: 1 }], reason: 'x' },
  });
  assert.equal(refused.status, 403);
  const page = await newPage(token);
  try {
    await openModule(page, 'purchase-history', { purchaseId: list.body.data[0].id });
    await page.getByRole('dialog').getByRole('button', { name: 'PDF' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Purchase return' }).count(), 0);
  } finally {
    await page.close();
  }
});
