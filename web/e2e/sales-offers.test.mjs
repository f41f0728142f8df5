// Offers on the counter bill in the page the devserver serves: Kit Master, a kit on the bill,
// the 10 + 1 scheme, the bill scheme and a typed bill discount, loyalty points, a bill scheme
// added in the Schemes master, and a kit save refused by the server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, apiSignIn, demoLogins, fillSignIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async ({ server }) => {
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const saved = await api(server.url, 'PUT', '/company', { token, body: { settings: { loyalty_enabled: true, loyalty_point_value: 1 } } });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
});

async function signIn(page, login) {
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('cleared')) {
      localStorage.removeItem('qv.tabs');
      localStorage.removeItem('qv.token');
      sessionStorage.setItem('cleared', '1');
    }
  });
  await page.goto(env.server.url + '/');
  await fillSignIn(page, login, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
}

async function openFromMenu(page, group, title) {
  const menu = page.getByRole('navigation', { name: 'Main menu' });
  const entry = menu.getByRole('button', { name: title, exact: true });
  if (!(await entry.isVisible())) await menu.getByRole('button', { name: group, exact: true }).click();
  await entry.click();
  return page.getByRole('tabpanel', { name: title });
}

const grand = (screen) => screen.getByTestId('grand-total');
const lineNames = (screen) => screen.getByRole('table', { name: 'Bill lines' }).locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.textContent));

async function setQty(screen, line, value) {
  const cell = screen.getByLabel(`Qty, line ${line}`, { exact: true });
  await cell.fill(String(value));
  await cell.press('Tab');
}

async function pickItem(screen, page, text) {
  const search = screen.getByPlaceholder('Scan Barcode or Enter Name / Composition…');
  await search.fill(text);
  await page.getByRole('grid', { name: 'Items found' }).getByText(text).first().waitFor();
  await search.press('Enter');
}

test('kits, schemes, a typed bill discount and loyalty points on the counter bill', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await signIn(page, demoLogins.admin);

  // 1. Kit Master: the name is asked for; a kit of two items saves.
  const kits = await openFromMenu(page, 'Products', 'Kit Master');
  await kits.getByRole('button', { name: /New kit/ }).click();
  const dialog = page.getByRole('dialog', { name: 'New kit' });
  await dialog.getByRole('button', { name: /^Save/ }).click();
  await dialog.getByText('Enter the kit name').first().waitFor();
  await dialog.getByLabel(/^Kit name/).fill('Cold kit');
  for (const name of ['Cetrizap 10', 'Brufen 400']) {
    const search = dialog.getByPlaceholder('Add item to kit…');
    await search.fill(name);
    await page.getByRole('grid', { name: 'Items found' }).getByText(name).first().waitFor();
    await search.press('Enter');
    await dialog.getByLabel(`Qty of ${name} Tablet`).waitFor();
  }
  await dialog.getByRole('button', { name: /^Save/ }).click();
  await page.getByText('Kit saved').waitFor();
  await kits.getByRole('cell', { name: 'Cold kit', exact: true }).waitFor();

  // 2. Alt+K, then Enter on the searched kit: both lines are appended; the seeded kit adds
  //    its stocked items and names the other.
  await openFromMenu(page, 'Sales', 'Sales Entry');
  // The tab takes the customer's name once the bill has lines.
  const bill = page.getByTestId('sales-entry');
  await bill.getByPlaceholder('Scan Barcode or Enter Name / Composition…').waitFor();
  for (const [kit, lines] of [
    ['Cold', 2],
    ['Fever', 4],
  ]) {
    await page.keyboard.press('Alt+K');
    const chooser = page.getByRole('dialog', { name: 'Kit bill - choose a kit' });
    await chooser.getByPlaceholder('Search kit…').fill(kit);
    await chooser.getByRole('button', { name: new RegExp(kit) }).waitFor();
    await chooser.getByPlaceholder('Search kit…').press('Enter');
    await chooser.waitFor({ state: 'detached' });
    await bill.getByLabel(`Qty, line ${lines}`, { exact: true }).waitFor();
  }
  await page.getByText('No stock: Ondasafe 4 Tablet').waitFor();
  const names = await lineNames(bill);
  assert.equal(names.length, 4);
  assert.match(names[0], /Cetrizap 10 Tablet/);
  assert.match(names[1], /Brufen 400 Tablet/);

  // 3. Quantity 10 on the 10 + 1 item gives one free unit.
  await setQty(bill, 1, 10);
  await bill.getByText('+1 free').waitFor();

  // 4. Past 1000 the bill scheme gives its discount; a typed 50 then holds.
  await setQty(bill, 2, 10);
  await page.getByText('Scheme "Bill 5% from 1000": 5% off this bill.').waitFor();
  await bill.getByRole('button', { name: 'Total Disc' }).click();
  const discount = page.getByRole('dialog', { name: 'Bill discount' });
  await discount.getByRole('combobox').selectOption('amount');
  await discount.getByLabel('Discount ₹').fill('50');
  await discount.getByLabel('Discount ₹').press('Enter');
  await bill.getByText('Discount (bill 50.00)').waitFor();
  await setQty(bill, 2, 40);
  await bill.getByText(/^Sub Total/).waitFor();
  assert.equal(await bill.getByText('Discount (bill 50.00)').count(), 1);

  // 5. The customer's points lower the grand total by their value (one batch: no chooser).
  await bill.getByRole('button', { name: /^New/ }).click();
  const discard = page.getByRole('dialog');
  await discard.getByRole('button', { name: 'Discard' }).click();
  const customer = bill.getByLabel('Patient / Customer');
  await customer.fill('Meera');
  await page.getByRole('option', { name: /Meera Kulkarni/ }).click();
  await pickItem(bill, page, 'Calcimax D3');
  await bill.getByLabel('Qty, line 1', { exact: true }).waitFor();
  const before = await grand(bill).textContent();
  await bill.getByRole('button', { name: 'Use points (300)' }).click();
  await bill.getByRole('button', { name: /^Points used: 53 \(₹ 53\.00\)/ }).waitFor();
  assert.equal(before, '₹ 53.00');
  assert.equal(await grand(bill).textContent(), '₹ 0.00');

  // 6. A bill scheme saved in the Schemes master applies on the next bill.
  const schemes = await openFromMenu(page, 'Products', 'Schemes');
  await schemes.getByRole('button', { name: /New Scheme/ }).click();
  const form = page.getByRole('dialog', { name: 'New Scheme' });
  await form.getByLabel(/^Scheme name/).fill('Bill 3% from 10');
  await form.getByLabel(/^Applies to/).selectOption('bill');
  await form.getByLabel(/^Discount %/).fill('3');
  await form.getByLabel(/^From bill value/).fill('10');
  await form.getByRole('button', { name: /^Save/ }).click();
  await page.getByText('Scheme saved').waitFor();
  await schemes.getByRole('cell', { name: 'Bill from ₹ 10', exact: true }).waitFor();

  await page.getByRole('tab', { name: /Bill: Meera/ }).click();
  await bill.getByRole('button', { name: /^New/ }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Discard' }).click();
  await pickItem(bill, page, 'Calcimax D3');
  await page.getByText('Scheme "Bill 3% from 10": 3% off this bill.').waitFor();
  await page.close();
});

test("a user without the kit rights opens a kit, and the server refuses its save", withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await signIn(page, demoLogins.cashier);
  const kits = await openFromMenu(page, 'Products', 'Kit Master');
  assert.equal(await kits.getByRole('button', { name: /New kit/ }).count(), 0);
  await kits.getByRole('cell', { name: 'Fever kit', exact: true }).dblclick();
  const dialog = page.getByRole('dialog', { name: 'Kit Fever kit' });
  await dialog.getByRole('button', { name: /^Save/ }).click();
  await dialog.getByText('You do not have permission for this action.').waitFor();
  await page.close();
});
