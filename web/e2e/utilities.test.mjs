// The Utilities screen in the page the devserver serves: a batch-to-batch transfer that the
// batch view shows, and the books check on the seeded books.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

async function adminPage() {
  const token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  return { page, token };
}

/** Chooses the option of a select whose text starts with `start`. */
async function chooseStarting(select, start) {
  const labels = await select.locator('option').allTextContents();
  const label = labels.find((l) => l.startsWith(start));
  assert.ok(label, `an option starting ${start} among ${labels.join(' | ')}`);
  await select.selectOption({ label });
}

test('a transfer of 2 between two batches shows in the batch view; a bad quantity cannot be sent', withLimit(), async () => {
  const { page, token } = await adminPage();
  const stockOf = async (batchNo) => {
    const found = await api(env.server.url, 'GET', `/inventory/batches?search=${batchNo}&include_empty=1`, { token });
    return found.body.data.find((b) => b.batch_no === batchNo)?.quantity;
  };
  const [fromBefore, toBefore] = [Number(await stockOf('B10A')), Number(await stockOf('B10B'))];

  const panel = await openModule(page, 'utilities', { tool: 'batch-transfer' });
  await panel.getByRole('heading', { name: 'Utilities ▸ Batch to Batch quantity transfer' }).waitFor();
  await panel.getByPlaceholder('Item…').fill('Atorva 10');
  await panel.getByText('Atorva 10 Tablet').first().waitFor();
  await page.keyboard.press('Enter');
  await chooseStarting(panel.getByLabel('Batch of Atorva 10 Tablet'), 'B10A ');
  const target = panel.getByLabel('Transfer to batch');
  assert.ok(!(await target.locator('option').allTextContents()).some((t) => t.startsWith('B10A ')), 'the source is no target');
  await chooseStarting(target, 'B10B ');
  const transfer = panel.getByRole('button', { name: 'Transfer', exact: true });
  await panel.getByRole('textbox', { name: 'Quantity' }).fill('-5');
  assert.equal(await transfer.isDisabled(), true);
  await panel.getByRole('textbox', { name: 'Quantity' }).fill('2');
  await transfer.click();
  await page.getByText('Quantity transferred').waitFor();

  const batches = await openModule(page, 'batches');
  await batches.getByPlaceholder('Batch no…').fill('B10B');
  await batches.getByRole('row').filter({ hasText: 'B10B' }).filter({ hasText: String(toBefore + 2) }).waitFor({ timeout: bound(30_000) });
  assert.equal(Number(await stockOf('B10A')), fromBefore - 2);
  await page.close();
});

test('the books check finds the seeded books balanced', withLimit(), async () => {
  const { page } = await adminPage();
  const panel = await openModule(page, 'utilities');
  await panel.getByRole('button', { name: 'Re-Create & update Ledger' }).click();
  await panel.getByText('Books are balanced.').waitFor();
  await panel.getByText(/\d+ vouchers · Debit ₹[\d,]+\.\d\d · Credit ₹[\d,]+\.\d\d/).waitFor();
  await page.close();
});
