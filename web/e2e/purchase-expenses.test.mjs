// General purchase and TDS on purchases in the page the devserver serves: an expense bill
// of 1000 at 18 % is booked and cancelled with a reason; TDS at 1 % on two of a supplier's
// bills takes them off the open list, and deleting it brings them back with its voucher
// reversed in the books.
//
// Seeded facts used: "Pune Pharma Distributors" with `tds_percent` 1 and its bills
// (devserver/src/seed_buying.cpp and seed/demo.json); the books' expense account
// "Electricity".
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (env) => {
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const suppliers = await api(env.server.url, 'GET', '/suppliers?search=Pune%20Pharma', { token: env.admin });
  env.pune = suppliers.body.data[0].id;
});

const SUPPLIER = 'Pune Pharma Distributors';

async function newPage() {
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token: env.admin });
  return page;
}

async function pick(scope, page, label, typed, name) {
  await scope.getByRole('combobox', { name: label }).fill(typed);
  await page.getByRole('option', { name: new RegExp(name) }).first().click();
}

const openBills = async () =>
  (await api(env.server.url, 'GET', `/tds-entries/bills?supplier_id=${env.pune}`, { token: env.admin })).body.data.map((b) => b.id);

test('an expense bill of 1000 at 18 % is booked, then cancelled with a reason', withLimit(), async () => {
  const page = await newPage();
  try {
    const panel = await openModule(page, 'general-purchase');
    await panel.getByRole('button', { name: /^New/ }).click();
    const dialog = page.getByRole('dialog');
    await pick(dialog, page, 'Supplier', 'Pune', SUPPLIER);
    await pick(dialog, page, 'Expense head', 'Electr', 'Electricity');
    await dialog.getByLabel('Bill no').fill('MSEB-2211');
    await dialog.getByLabel('Amount before GST (₹)').fill('1000');
    await dialog.getByText('GST ₹180.00 · Total ₹1,180.00').waitFor();
    await dialog.getByRole('button', { name: /^Save/ }).click();
    await page.getByText('General purchase posted').waitFor();
    const row = panel.getByRole('row').filter({ hasText: 'MSEB-2211' });
    await row.getByText('1,180.00').waitFor();
    await row.getByRole('button', { name: 'Cancel' }).click();
    const prompt = page.getByRole('dialog').filter({ hasText: 'Reason for cancelling?' });
    await prompt.getByRole('textbox').fill('Entered twice');
    await prompt.getByRole('button', { name: 'OK' }).click();
    await row.getByText('cancelled').waitFor();
    assert.match((await row.getAttribute('class')) ?? '', /row-muted/);
    assert.equal(await row.getByRole('button', { name: 'Cancel' }).count(), 0);
  } finally {
    await page.close();
  }
});

test('TDS at 1 % takes two bills off the open list; deleting it brings them back and reverses its voucher', withLimit(), async () => {
  const before = await openBills();
  assert.ok(before.length >= 2, 'two open bills of Pune');
  const page = await newPage();
  try {
    const panel = await openModule(page, 'tds-purchase');
    await panel.getByRole('button', { name: /New TDS entry/ }).click();
    const dialog = page.getByRole('dialog');
    await pick(dialog, page, 'Supplier', 'Pune', SUPPLIER);
    assert.equal(await dialog.getByLabel('TDS %').inputValue(), '1');
    const ticks = dialog.getByRole('checkbox');
    await ticks.nth(0).check();
    await ticks.nth(1).check();
    await dialog.getByText(/^Base ₹[\d,.]+ · TDS ₹[\d,.]+$/).waitFor();
    await dialog.getByRole('button', { name: 'Post TDS' }).click();
    await page.getByText('TDS entry posted').waitFor();
    const after = await openBills();
    assert.equal(after.length, before.length - 2);

    const entries = await api(env.server.url, 'GET', '/tds-entries', { token: env.admin });
    const entry = entries.body.data[0];
    const row = panel.getByRole('row').filter({ hasText: entry.entry_no });
    await row.getByRole('button', { name: 'Delete' }).click();
    const confirm = page.getByRole('dialog').filter({ hasText: `Delete TDS entry ${entry.entry_no}? The voucher is reversed.` });
    await confirm.getByRole('button', { name: 'OK' }).click();
    await row.waitFor({ state: 'detached' });
    assert.deepEqual((await openBills()).sort(), [...before].sort());
    const vouchers = await api(env.server.url, 'GET', '/vouchers?type=journal&per_page=100', { token: env.admin });
    const posted = vouchers.body.data.find(
      (v) => v.reference_type === 'tds_entry' && v.reference_id === entry.id && !/^Reversal of/.test(v.narration ?? ''),
    );
    assert.ok(posted, 'the TDS voucher in the books');
    assert.equal(posted.is_reversed, true);
  } finally {
    await page.close();
  }
});
