// A cashier's shift and the manager's day close in the page the devserver serves: open with a
// float, bills by keyboard, a delivery mark, petty cash, a deposit from the tab parameter,
// the count and the A5 print, closing the shift; then the day closed, its PDF, a bill refused
// on the closed day and saved once the day is reopened.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, test } from 'node:test';
import { keyboardBill, newBillByEnter, openBillingAs, typeBill } from './outbox-support.mjs';
import { capturePrints, nthPrint } from './print-capture.mjs';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

function uuid(n) {
  return `${n.toString(16).padStart(8, '0')}-0000-4000-8000-${String(n).padStart(12, '0')}`;
}

test('a shift from opening to closing, then the day closed, locked and reopened', withLimit(), async () => {
  const url = env.server.url;
  const cashierToken = await apiSignIn(url, demoLogins.cashier, env.server.password);
  const adminToken = await apiSignIn(url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await capturePrints(page);

  // Open the shift with 1000 (Enter in the opening cash).
  await openSignedIn(page, { server: url, token: cashierToken });
  let scroll = await openModule(page, 'cash-scroll');
  await scroll.getByText('No shift is open. Open a shift to start the cash scroll.').waitFor();
  await scroll.getByRole('button', { name: /Open shift/ }).click();
  const opening = page.getByRole('dialog', { name: 'Open shift' });
  await opening.getByLabel('Opening cash (₹)').fill('1000');
  await opening.getByLabel('Opening cash (₹)').press('Enter');
  await page.getByText('Shift opened').first().waitFor();

  // Two bills: cash by keyboard, then cash + UPI.
  await openBillingAs(page, url, { server: url, token: cashierToken });
  assert.equal(await keyboardBill(page, [{ batch_no: 'B01A', quantity: 1 }]), 'saved');
  await newBillByEnter(page);
  const lookup = await api(url, 'GET', '/items/lookup?q=B02A', { token: cashierToken });
  const hit = lookup.body.data[0];
  const second = await api(url, 'POST', '/sales', {
    token: cashierToken,
    body: {
      client_uuid: uuid(777),
      items: [{ item_id: hit.id, batch_id: hit.matched_batch_id ?? hit.batches[0].id, quantity: 1, free_qty: 0, rate: 100, discount_percent: 0 }],
      bill_discount: 0,
      payments: [
        { mode: 'cash', amount: 50, reference: null },
        { mode: 'upi', amount: 50, reference: 'UPI-1' },
      ],
    },
  });
  assert.equal(second.status, 201, JSON.stringify(second.body));

  scroll = await openModule(page, 'cash-scroll');
  await scroll.getByRole('button', { name: '1 Cash (2)' }).waitFor();
  await scroll.getByRole('button', { name: '3 Digital / UPI / Card (1)' }).waitFor();

  // Enter on the first bill marks it for home delivery.
  await scroll.locator('.dt-scroll tbody tr').first().click();
  await page.keyboard.press('Enter');
  const marks = page.getByRole('dialog', { name: /^Bill / });
  await marks.getByLabel('Sent for home delivery').check();
  await marks.getByRole('button', { name: 'Save' }).click();
  await marks.waitFor({ state: 'detached' });
  await scroll.getByRole('button', { name: '4 Home delivery (1)' }).waitFor();

  // Petty cash out 100.
  await scroll.getByRole('button', { name: 'P.Cash' }).click();
  const petty = page.getByRole('dialog', { name: 'Petty cash (P.Cash)' });
  await petty.getByLabel('Amount (₹)').fill('100');
  await petty.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Petty cash saved').first().waitFor();

  // The deposit dialog from the tab parameter.
  await openModule(page, 'cash-scroll', { tab: 'deposit' });
  const deposit = page.getByRole('dialog', { name: 'Cash Deposited in bank from Shift' });
  await deposit.getByLabel('Amount (₹)').fill('200');
  await deposit.getByRole('button', { name: 'Post deposit' }).click();
  await page.getByText('Deposit posted').first().waitFor();

  const shifts = await api(url, 'GET', '/shifts', { token: cashierToken });
  const shiftId = shifts.body.data.current.id;
  const details = await api(url, 'GET', `/shifts/${shiftId}/details`, { token: cashierToken });
  const expected = details.body.data.cash.expected;
  assert.equal(details.body.data.cash.petty_out, 100);
  assert.equal(details.body.data.cash.deposited, 200);

  // Details: the expected cash, the count's difference, the A5 print without the count.
  await scroll.getByRole('button', { name: 'Details' }).click();
  const dialog = page.getByRole('dialog', { name: 'Shift Details - for CashScroll' });
  await dialog.getByText('Cash TOTAL (expected)').waitFor();
  await dialog.getByLabel('Count of ₹500').fill('2');
  await dialog.getByTestId('shift-difference').filter({ hasText: (1000 - expected).toFixed(2) }).waitFor();
  await dialog.getByRole('button', { name: 'Print' }).click();
  const printed = await nthPrint(page, 1);
  assert.match(printed.pageRule, /size:\s*a5/i);
  assert.match(printed.text, /Cash TOTAL \(expected\)/);
  assert.doesNotMatch(printed.text, /Actual cash count/);
  await dialog.getByRole('button', { name: /Shift Closing/ }).click();
  await page.getByText('Shift closed').first().waitFor();
  await scroll.getByText('No shift is open. Open a shift to start the cash scroll.').waitFor();

  // The manager closes the day with the total entered.
  const day = await api(url, 'GET', '/day-close', { token: adminToken });
  const date = day.body.data.date;
  const shown = `${date.slice(8, 10)}/${date.slice(5, 7)}/${date.slice(0, 4)}`;
  // The manager works in a browser of their own: one browser keeps one sign-in.
  const managerBrowser = await launchBrowser();
  after(() => managerBrowser.close());
  const manager = await managerBrowser.context.newPage();
  await openSignedIn(manager, { server: url, token: adminToken });
  const closing = await openModule(manager, 'day-close');
  await closing.getByRole('button', { name: 'Enter total' }).click();
  const counted = Math.max(0, day.body.data.summary.cash.expected) + 1000;
  await closing.getByLabel('Counted cash (₹)').fill(String(counted));
  await closing.getByText('Cash excess').waitFor();
  await closing.getByLabel('Counted cash (₹)').press('Control+Enter');
  const confirm = manager.getByRole('dialog', { name: 'Close day' });
  await confirm.getByRole('button', { name: 'Close day' }).click();
  await manager.getByText(`Day ${shown} closed`).first().waitFor();
  await closing.locator('.badge', { hasText: 'closed' }).first().waitFor();
  const [download] = await Promise.all([manager.waitForEvent('download'), closing.getByRole('button', { name: /PDF/ }).click()]);
  assert.equal(download.suggestedFilename(), `day-close-${date}.pdf`);
  assert.equal(readFileSync(await download.path()).subarray(0, 5).toString(), '%PDF-');

  // A bill on the closed day is refused with the lock text and stays on the screen.
  await openBillingAs(page, url, { server: url, token: cashierToken });
  await typeBill(page, [{ batch_no: 'B01A', quantity: 1 }]);
  const lock = `${shown} is a closed day. Ask an admin to reopen it.`;
  await page.getByText(lock).first().waitFor();
  assert.equal(await page.getByRole('dialog', { name: 'Saved offline' }).count(), 0);

  // Reopened, the same bill saves.
  await closing.getByRole('button', { name: /Reopen day/ }).click();
  const reopen = manager.getByRole('dialog', { name: 'Reopen day' });
  await reopen.getByRole('textbox').fill('late bill');
  await reopen.getByRole('button', { name: 'Reopen' }).click();
  await closing.getByText(/Reopened .* - late bill\. Count again and close\./).waitFor();
  await page.getByRole('button', { name: /Save bill/ }).click();
  await page.getByRole('dialog', { name: 'Bill saved' }).waitFor();
});
