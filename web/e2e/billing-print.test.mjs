// A cash bill saved on the billing screen and printed to a network receipt printer through a
// stand-in of the desktop host's print_tcp: the drawer opens once for the sale across the
// first print (Ctrl+P), "Original" again, and the empty bill's reprint of the last document.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { keyboardBill, newBillByEnter, openBillingAs, searchBox } from './outbox-support.mjs';
import { api, apiSignIn, bound, demoLogins, launchBrowser, startDevserver, withLimit } from './support.mjs';

const env = {};

before(async () => {
  env.server = await startDevserver();
  env.browser = await launchBrowser();
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
});

after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

test('a prescription attached on the bill is booked with the sale', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.goto(env.server.url + '/');
  await page.evaluate(
    ({ token }) => {
      localStorage.setItem('qv.token', token);
      localStorage.setItem(
        'qv.tabs',
        JSON.stringify({ tabs: [{ id: 'sales-entry', key: 'sales-entry', title: 'Sales Entry', params: {} }], active: 'sales-entry' }),
      );
    },
    { token: env.admin },
  );
  await page.reload();
  await searchBox(page).waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Scan Barcode or Enter Name / Composition…');
  // A Schedule H1 medicine: the bill warns until a prescription is attached.
  await page.keyboard.type('B13A');
  await page.keyboard.press('Enter');
  await page.getByRole('textbox', { name: 'Qty, line 1' }).waitFor();
  await page.getByRole('button', { name: 'Attach prescription' }).click();
  const dialog = page.getByRole('dialog', { name: 'Attach prescription' });
  await dialog.getByTestId('rx-file-input').setInputFiles({ name: 'rx.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6364f8ffbf1e000502027f3d8c6a8d0000000049454e44ae426082', 'hex') });
  await dialog.getByRole('button', { name: /Save prescription/ }).click();
  await page.getByText('Prescription attached.').waitFor();
  await page.getByRole('group', { name: 'Prescription' }).getByText('Prescription Attached (1)').waitFor();

  await page.keyboard.press('Control+Enter');
  await page.getByRole('dialog', { name: /^Payment - ₹/ }).waitFor();
  assert.equal(await page.getByRole('dialog', { name: 'Prescription missing' }).count(), 0);
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Tendered cash');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Bill saved' }).waitFor();

  const { body } = await api(env.server.url, 'GET', '/sales?per_page=200', { token: env.admin });
  const sale = body.data.find((s) => s.client_uuid); // the list is newest first
  const full = await api(env.server.url, 'GET', `/sales/${sale.id}`, { token: env.admin });
  assert.ok(Number(full.body.data.prescription_id) > 0, JSON.stringify(full.body.data.prescription_id));
  await page.close();
});

/** Drawer pulses (ESC p) in a receipt stream. */
function pulses(bytes) {
  let n = 0;
  for (let i = 0; i + 1 < bytes.length; i += 1) if (bytes[i] === 0x1b && bytes[i + 1] === 0x70) n += 1;
  return n;
}

test('a cash bill opens the drawer once across its print, "Original" again and the reprint', withLimit(), async () => {
  const saved = await api(env.server.url, 'PUT', '/company', {
    token: env.admin,
    body: { settings: { invoice_layout: 'thermal', printers: { mode: 'network', host: '127.0.0.1', port: 9100, paper: 80, drawer: 'cash' } } },
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));

  const page = await env.browser.context.newPage();
  const jobs = [];
  let waiting = null;
  await page.exposeFunction('printTcpToTest', (args) => {
    jobs.push(Buffer.from(args.data, 'base64'));
    waiting?.();
    return null;
  });
  await page.addInitScript(() => {
    window.qvHost = {
      core: {
        invoke: (command, args) => (command === 'print_tcp' ? window.printTcpToTest(args) : Promise.reject(`Command ${command} not found`)),
      },
    };
  });
  const nextJob = (count) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`print job ${count} did not come (${jobs.length})`)), bound(30_000));
      const check = () => {
        if (jobs.length >= count) {
          clearTimeout(timer);
          waiting = null;
          resolve();
        }
      };
      waiting = check;
      check();
    });

  await openBillingAs(page, env.server.url, { server: env.server.url, token: env.admin });
  await searchBox(page).waitFor();

  assert.equal(await keyboardBill(page, [{ batch_no: 'B01A', quantity: 2 }]), 'saved');
  const answer = page.getByRole('dialog', { name: 'Bill saved' });
  await page.keyboard.press('Control+p');
  await nextJob(1);

  await answer.getByRole('button', { name: /^Print bill/ }).click();
  const ask = page.getByRole('dialog', { name: 'Bill already printed — print again as' });
  await ask.waitFor();
  await page.keyboard.press('o');
  await nextJob(2);

  await page.getByRole('dialog', { name: 'Bill saved' }).getByRole('button', { name: /^New bill/ }).focus();
  await newBillByEnter(page);
  await page.keyboard.press('Control+p');
  await nextJob(3);

  assert.deepEqual(jobs.map(pulses), [1, 0, 0]);
  // Prints are recorded alongside the job, so the last count may land just after its bytes.
  let sale;
  for (const end = Date.now() + bound(15_000); ; ) {
    const { body } = await api(env.server.url, 'GET', '/sales?per_page=200', { token: env.admin });
    sale = body.data.find((s) => s.client_uuid); // the list is newest first
    if (Number(sale?.print_count) >= 3 || Date.now() > end) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(Number(sale.print_count) >= 3, `prints reported: ${sale.print_count}`);
  await page.close();
});
