// Claim memos and their settlement in the page the devserver serves: a memo loaded from the
// supplier's expiry stock saved as a delivery challan, printed on A4, edited and cancelled
// with the stock following; the seeded claim of 500 received against a bill with the rest
// written off; a write-off refused above the balance; a reader who lists and prints only;
// and the screens at two widths in both themes (screenshots kept as artefacts).
//
// Seeded facts used (devserver/src/seed_claims.cpp): "Mysuru Medico Distributors" with the
// unpaid bills MMD/7781 (an expired batch ALS-X01 of 6 and a near-expiry TRM-N02 of 10) and
// MMD/7902 (a far batch), a pending delivery challan of 500 and a claim received in full.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { capturePrints, nthPrint } from './print-capture.mjs';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, repoRoot, useDevserverAndBrowser, withLimit } from './support.mjs';

const artefacts = process.env.QV_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts');
const SUPPLIER = 'Mysuru Medico Distributors';

const env = await useDevserverAndBrowser(async (env) => {
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
});

async function newPage(token) {
  const page = await env.browser.context.newPage();
  await capturePrints(page);
  await openSignedIn(page, { server: env.server.url, token });
  return page;
}

async function call(method, url, body, token = env.admin) {
  const r = await api(env.server.url, method, url, { token, body });
  assert.ok(r.status < 300, `${method} ${url}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

async function batchQuantity(batchNo) {
  const body = await call('GET', `/inventory/batches?batch_no=${encodeURIComponent(batchNo)}&include_empty=1`);
  assert.equal(body.data.length, 1, `one batch ${batchNo}`);
  return Number(body.data[0].quantity);
}

async function supplierId() {
  const body = await call('GET', `/suppliers?search=${encodeURIComponent(SUPPLIER)}`);
  return body.data[0].id;
}

async function bill(invoiceNo) {
  const body = await call('GET', `/claims/outstanding-bills?supplier_id=${await supplierId()}`);
  return body.data.find((b) => b.invoice_no === invoiceNo);
}

/** A pending delivery challan of quantity × rate for goods not in stock. */
async function openClaim(quantity, rate) {
  const item = (await call('GET', '/items?search=Crepe')).data[0];
  const body = await call('POST', '/claims', {
    supplier_id: await supplierId(),
    supplier: SUPPLIER,
    claim_type: 'delivery_challan',
    claim_date: null,
    reason: 'short',
    remarks: '',
    items: [
      { item_id: item.id, batch_id: null, purchase_id: null, batch_no: null, expiry_date: null, quantity, free_qty: 0, rate, mrp: 0, gst_rate: 5, remarks: null },
    ],
  });
  return body.data;
}

/** Picks an option of a combobox by typing its name. */
async function pick(scope, page, label, name) {
  const box = scope.getByRole('combobox', { name: label });
  await box.fill(name.slice(0, 8));
  await page.getByRole('option', { name: new RegExp(name) }).first().click();
}

async function loadExpiry(page, dialog) {
  await Promise.all([
    page.waitForResponse((r) => r.url().includes('/claims/expiry')),
    dialog.getByRole('button', { name: 'Load expiry stock' }).click(),
  ]);
}

test('a memo from the expiry stock is saved, printed, edited and cancelled with the stock following', withLimit(), async () => {
  const page = await newPage(env.admin);
  try {
    assert.equal(await batchQuantity('ALS-X01'), 6);
    assert.equal(await batchQuantity('TRM-N02'), 10);
    const panel = await openModule(page, 'claims');
    await panel.getByRole('button', { name: /New claim memo/ }).click();
    const form = page.getByRole('dialog', { name: 'New claim memo' });
    await pick(form, page, 'Supplier', SUPPLIER);
    await form.getByLabel('days').fill('90');
    await loadExpiry(page, form);
    await form.getByRole('cell', { name: 'ALS-X01' }).waitFor();
    await form.getByRole('cell', { name: 'TRM-N02' }).waitFor();
    await loadExpiry(page, form);
    assert.equal(await form.getByRole('cell', { name: 'ALS-X01' }).count(), 1);
    assert.equal(await form.locator('tbody tr').count(), 2);
    assert.equal(await form.getByLabel('Reason').inputValue(), 'expiry');
    await form.getByLabel('Type').selectOption({ label: 'Claim Memo (Delv Challan)' });
    assert.equal(await form.getByRole('columnheader', { name: 'GST%' }).count(), 0);
    await form.getByRole('button', { name: /Save claim/ }).click();
    const saved = await page.getByText(/^Claim memo CM-\d{4}-\d{6} saved - stock taken out$/).textContent();
    const claimNo = saved.match(/CM-\d{4}-\d{6}/)[0];
    const detail = page.getByRole('dialog', { name: `${claimNo} - pending` });
    await detail.getByText('CLAIM MEMO (DELIVERY CHALLAN)').waitFor();
    assert.equal(await batchQuantity('ALS-X01'), 0);
    assert.equal(await batchQuantity('TRM-N02'), 0);

    await detail.getByRole('button', { name: 'Print memo' }).click();
    const printed = await nthPrint(page, 1);
    for (const text of ['CLAIM MEMO (DELIVERY CHALLAN)', 'Authorised signatory', claimNo, 'ALS-X01']) assert.ok(printed.text.includes(text), text);
    assert.match(printed.pageRule, /size:\s*A4/i);

    await detail.getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: `Edit ${claimNo}` });
    await edit.getByRole('cell', { name: 'ALS-X01' }).waitFor();
    await edit.getByRole('button', { name: /Save claim/ }).click();
    await page.getByText(`Claim memo ${claimNo} saved - stock taken out`).last().waitFor();
    const again = page.getByRole('dialog', { name: `${claimNo} - pending` });
    await again.getByRole('button', { name: 'Cancel' }).click();
    const prompt = page.getByRole('dialog', { name: `Cancel ${claimNo}` });
    await prompt.getByRole('textbox').fill('Supplier will replace the goods');
    await prompt.getByRole('button', { name: 'OK' }).click();
    await page.getByText('Claim cancelled - stock put back').waitFor();
    assert.equal(await batchQuantity('ALS-X01'), 6);
    assert.equal(await batchQuantity('TRM-N02'), 10);
    const row = panel.getByRole('row', { name: new RegExp(claimNo) });
    await row.getByText('cancelled').waitFor();
    assert.match((await row.getAttribute('class')) ?? '', /row-muted/);
  } finally {
    await page.close();
  }
});

test('the claim of 500 is received in part against a bill, the rest written off', withLimit(), async () => {
  const open = (await call('GET', '/claims?open=true&per_page=100')).data.find((c) => Number(c.balance_amount) === 500);
  assert.ok(open, 'the seeded pending claim of 500');
  const before = await bill('MMD/7781');
  const page = await newPage(env.admin);
  try {
    const panel = await openModule(page, 'claim-received');
    const row = panel.getByRole('row', { name: new RegExp(open.claim_no) });
    await row.getByRole('button', { name: 'Receive / adjust' }).click();
    const dialog = page.getByRole('dialog', { name: `Claim received - ${open.claim_no} (balance ₹500.00)` });
    const amount = dialog.getByLabel('Amount received (₹)');
    assert.equal(await amount.inputValue(), '500');
    await amount.fill('300');
    await dialog.getByLabel('Bill MMD/7781').check();
    await dialog.getByRole('checkbox').check();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Claim receipt saved').waitFor();
    await panel.getByRole('row', { name: new RegExp(open.claim_no) }).waitFor({ state: 'detached' });
    const settled = (await call('GET', `/claims/${open.id}`)).data;
    assert.equal(settled.status, 'adjusted');
    assert.equal(Number(settled.written_off_amount), 200);

    // The purchase history shows the bill 300 lower.
    await page.keyboard.press('F7');
    const history = page.getByRole('tabpanel', { name: 'Purchase History', exact: true });
    await history.getByText('Supplier invoices received').waitFor();
    await history.getByLabel('From date (F2)').fill(before.invoice_date);
    const line = history.getByRole('row', { name: /MMD\/7781/ });
    await line.getByText(new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2 }).format(Number(before.balance) - 300)).waitFor();
  } finally {
    await page.close();
  }
});

test('a write-off above the balance is refused and the dialog stays; the balance itself is written off', withLimit(), async () => {
  const made = await openClaim(2, 60);
  const page = await newPage(env.admin);
  try {
    const panel = await openModule(page, 'claim-writeoff');
    await panel.getByRole('row', { name: new RegExp(made.claim_no) }).getByRole('button', { name: 'Write off' }).click();
    const dialog = page.getByRole('dialog', { name: `Write off - ${made.claim_no}` });
    await dialog.getByLabel('Amount (₹)').fill('121');
    await dialog.getByRole('button', { name: 'Write off' }).click();
    await page.getByText('Amount cannot exceed the balance of ₹120.00.').waitFor();
    assert.equal(await dialog.getByLabel('Amount (₹)').inputValue(), '121');
    await dialog.getByLabel('Amount (₹)').fill('120');
    await dialog.getByRole('button', { name: 'Write off' }).click();
    await page.locator('.toast').filter({ hasText: /^Written off$/ }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await call('GET', `/claims/${made.id}`)).data.status, 'written_off');
  } finally {
    await page.close();
  }
});

test('a reader of purchases lists and prints memos; a memo sent directly is refused', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, 'purchases@example.com', env.server.password);
  const refused = await api(env.server.url, 'POST', '/claims', { token, body: { supplier_id: await supplierId(), items: [] } });
  assert.equal(refused.status, 403);
  const received = (await call('GET', '/claims?status=received', undefined, token)).data[0];
  const page = await newPage(token);
  try {
    const panel = await openModule(page, 'claims');
    await panel.getByRole('cell', { name: received.claim_no }).dblclick();
    const detail = page.getByRole('dialog', { name: `${received.claim_no} - received` });
    await detail.getByText('CLAIM MEMO (TAX INVOICE)').waitFor();
    await detail.getByText(/ · CN MMD-CN-118/).waitFor();
    assert.equal(await panel.getByRole('button', { name: /New claim memo/ }).count(), 0);
    assert.equal(await detail.getByRole('button', { name: 'Edit' }).count(), 0);
    assert.equal(await detail.getByRole('button', { name: 'Cancel' }).count(), 0);
    await detail.getByRole('button', { name: 'Print memo' }).click();
    const printed = await nthPrint(page, 1);
    assert.ok(printed.text.includes('CLAIM MEMO (TAX INVOICE)'));
  } finally {
    await page.close();
  }
});

test('the screens at 1366 and 760 pixels, light and dark', withLimit(), async () => {
  const page = await newPage(env.admin);
  mkdirSync(artefacts, { recursive: true });
  try {
    const shots = async (name) => {
      for (const theme of ['light', 'dark']) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        for (const width of [1366, 760]) {
          await page.setViewportSize({ width, height: 768 });
          await page.screenshot({ path: path.join(artefacts, `claims-${name}-${width}-${theme}.png`) });
        }
      }
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
      await page.setViewportSize({ width: 1366, height: 768 });
    };
    const panel = await openModule(page, 'claims');
    await panel.getByRole('cell', { name: /CM-/ }).first().waitFor();
    await shots('list');
    await panel.getByRole('button', { name: /New claim memo/ }).click();
    const form = page.getByRole('dialog', { name: 'New claim memo' });
    await pick(form, page, 'Supplier', SUPPLIER);
    await form.getByLabel('days').fill('500');
    await loadExpiry(page, form);
    await form.getByRole('cell', { name: 'AZS-F03' }).waitFor();
    await shots('form');
    await form.getByRole('button', { name: 'Cancel' }).click();
    await panel.getByRole('cell', { name: /CM-/ }).first().dblclick();
    await page.getByRole('button', { name: 'Print memo' }).waitFor();
    await shots('detail');
    await page.keyboard.press('Escape');
    const open = await openClaim(3, 45);
    const settle = await openModule(page, 'claim-received');
    await settle.getByRole('row', { name: new RegExp(open.claim_no) }).getByRole('button', { name: 'Receive / adjust' }).click();
    await page.getByRole('dialog', { name: /Claim received/ }).getByText('Do not adjust against a bill').waitFor();
    await shots('receive');
  } finally {
    await page.close();
  }
});
