// Bulk purchase in the page the devserver serves: three bill files dropped at once (one whose
// distributor, number and date the server reads, one without its date, one PDF it cannot
// read), the missing date filled in, both bills imported as purchases that the server lists,
// and the list back after a reload.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

const env = {};
before(async () => {
  env.server = await startDevserver();
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await env.page.setViewportSize({ width: 1366, height: 768 });
  await openSignedIn(env.page, { server: env.server.url, token: env.token });
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

const toast = (text) => env.page.locator('.toast', { hasText: text });

// Yesterday, never in the shop's future whatever its zone.
const yesterday = new Date(Date.now() - 86_400_000);
const iso = yesterday.toISOString().slice(0, 10);
const dmy = `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}`;
const tag = `E${Date.now() % 100000}`;

const bills = [
  {
    name: 'pune-bill.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from(
      ['PUNE PHARMA DISTRIBUTORS', 'GSTIN: 27CCCCC2222C1Z5', `Invoice No: ${tag}-P1`, `Date: ${dmy}`, 'Item Name,Batch,Expiry,Qty,Rate,MRP,GST %',
        `Paracip 500 Tablet,${tag}-PB,12/2029,10,20,30,12`].join('\n') + '\n',
    ),
  },
  {
    name: 'western-bill.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from(['Western Medical Agencies', `Bill No: ${tag}-W1`, 'Item Name,Batch,Expiry,Qty,Rate,MRP,GST %', `Amoxil 250 Capsule,${tag}-WB,03/2029,4,25,40,12`].join('\n') + '\n'),
  },
  { name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 a scanned bill') },
];

test('three bills dropped, the missing date filled, two imported and listed after a reload', withLimit(), async () => {
  const page = env.page;
  let panel = await openModule(page, 'bulk-purchase');
  await panel.locator('[data-testid="bulk-files"]').setInputFiles(bills);
  await panel.getByText(/^3 file\(s\): pune-bill\.csv, western-bill\.csv, scan\.pdf · /).waitFor();
  await panel.getByRole('button', { name: 'Upload 3 file(s)' }).click();
  await toast('2 of 3 file(s) read').waitFor();

  const row = (file) => panel.locator('tbody tr', { hasText: file });
  await row('scan.pdf').getByText('This bill cannot be read on the development server - upload the Excel or CSV file').waitFor();
  await row('pune-bill.csv').getByText('Ready', { exact: true }).waitFor();
  await row('pune-bill.csv').getByText('detected').waitFor();
  const western = row('western-bill.csv');
  await western.getByText('Needs bill details').waitFor();
  assert.equal(await western.getByLabel('Invoice no').inputValue(), `${tag}-W1`);

  await western.getByLabel('Invoice date').fill(iso);
  await western.getByRole('button', { name: 'Save' }).click();
  await toast('western-bill.csv: bill details saved').waitFor();
  await western.getByText('Ready', { exact: true }).waitFor();

  await panel.getByRole('button', { name: 'Import 2 ready bill(s)' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Import bills' }).click();
  await toast('2 bill(s) imported').waitFor({ timeout: bound(120_000) });
  await row('pune-bill.csv').getByText('Imported', { exact: true }).waitFor();
  await row('pune-bill.csv').getByText(/^Purchase PUR-\d{4}-\d{6} \(invoice /).waitFor();
  // The other bills stay as they were: the unreadable one keeps its reason.
  await row('scan.pdf').getByText(/cannot be read/).waitFor();

  // The purchases are the server's.
  const until = Date.now() + bound(30_000);
  let invoices = [];
  while (Date.now() < until) {
    const listed = await api(env.server.url, 'GET', `/purchases?search=${tag}&per_page=50`, { token: env.token });
    invoices = (listed.body.data ?? []).map((p) => p.invoice_no).sort();
    if (invoices.length >= 2) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.deepEqual(invoices, [`${tag}-P1`, `${tag}-W1`]);

  // After a reload the list comes back from the device (the unreadable file was never a job).
  await page.reload();
  await page.locator('.workspace').waitFor();
  panel = await openModule(page, 'bulk-purchase');
  await row('pune-bill.csv').getByText('Imported', { exact: true }).waitFor();
  await row('western-bill.csv').getByText('Imported', { exact: true }).waitFor();
  assert.equal(await row('scan.pdf').count(), 0);
});
