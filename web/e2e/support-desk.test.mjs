// Support between a shop and the platform staff, each in its own browser: a cashier's ticket
// answered by support and re-opened by the shop's reply; a shop's data copy downloaded by
// the owner, returned repaired, fetched by the shop and deleted with its proof.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, pollUntil, signInThroughForm, startDevserver, withLimit } from './support.mjs';

let server;
let shopBrowser;
let staffBrowser;

before(async () => {
  server = await startDevserver({ seed: 'console' });
  // Two profiles: the page keeps its token in the origin's storage, one per browser.
  [shopBrowser, staffBrowser] = await Promise.all([launchBrowser(), launchBrowser()]);
});
after(async () => {
  await shopBrowser?.close();
  await staffBrowser?.close();
  await server?.stop();
});

const signedIn = (browser, who) => signInThroughForm(browser, server, who);

test('a cashier opens a ticket, support resolves it, the shop replies and it is open again', withLimit(), async () => {
  const shop = await signedIn(shopBrowser, demoLogins.cashier);
  const support = await openModule(shop, 'support');
  await support.getByText('No tickets yet. Use “New ticket” to contact support.').waitFor();
  await support.getByRole('button', { name: /New ticket/ }).click();
  const dialog = shop.getByRole('dialog', { name: 'New support ticket' });
  await dialog.getByRole('button', { name: 'Submit' }).click();
  await shop.getByText('Write a subject and describe the problem').waitFor();
  await dialog.getByRole('textbox', { name: /Subject/ }).fill('Printer prints blank bills');
  await dialog.getByRole('combobox', { name: 'Category' }).selectOption('bug');
  await dialog.getByRole('textbox', { name: /Message/ }).fill('Since this morning every bill comes out blank.');
  await dialog.getByRole('button', { name: 'Submit' }).click();
  await shop.getByText('Ticket TKT-000001 created - our team will reply here.').waitFor();
  await support.getByRole('heading', { name: 'Printer prints blank bills' }).waitFor();
  const token = await apiSignIn(server.url, demoLogins.cashier, server.password);
  const id = (await api(server.url, 'GET', '/support-tickets', { token })).body.data[0].id;

  const staff = await signedIn(staffBrowser, 'support@quillmere.test');
  const tickets = await openModule(staff, 'sa-tickets', { id });
  await tickets.getByRole('heading', { name: 'Printer prints blank bills' }).waitFor();
  await tickets.getByText('Since this morning every bill comes out blank.').waitFor();
  await tickets.getByRole('textbox', { name: 'Reply' }).fill('  Resolved  ');
  await tickets.getByRole('combobox', { name: 'Set status to' }).selectOption('resolved');
  await tickets.getByRole('button', { name: 'Send reply' }).click();
  await staff.getByText('Reply sent - the company is notified').waitFor();
  const stored = await api(server.url, 'GET', `/support-tickets/${id}`, { token });
  assert.equal(stored.body.data.status, 'resolved');
  assert.equal(stored.body.data.messages.at(-1).body, 'Resolved', 'the staff reply goes trimmed');

  await support.getByRole('button', { name: 'Refresh' }).click();
  await support.locator('.bubble.staff', { hasText: 'Resolved' }).waitFor();
  await support.getByText('Replying re-opens this ticket.').waitFor();
  const box = support.getByRole('textbox', { name: 'Reply' });
  await box.fill('Blank again after a restart ');
  await box.press('Control+Enter');
  await pollUntil(
    () => api(server.url, 'GET', `/support-tickets/${id}`, { token }),
    (r) => r.body.data.status === 'open',
    'the shop reply re-opens the ticket',
  );
  const after = await api(server.url, 'GET', `/support-tickets/${id}`, { token });
  assert.equal(after.body.data.messages.at(-1).body, 'Blank again after a restart ', 'the shop reply goes as typed');
  await support.getByRole('option', { name: /Printer prints blank bills\s*open/ }).waitFor();
  await shop.close();
  await staff.close();
});

test('support data sent by the shop is downloaded, returned repaired, fetched and deleted with a proof', withLimit(), async () => {
  const shop = await signedIn(shopBrowser, demoLogins.admin);
  const controls = await openModule(shop, 'shop-controls');
  await controls.getByRole('tab', { name: 'Support access' }).click();
  await controls.getByRole('button', { name: 'Send data to support…' }).click();
  const send = shop.getByRole('dialog', { name: 'Send data to Quillmere support' });
  await send.getByRole('textbox', { name: 'Problem / reason' }).fill('Stock of Dolo does not match');
  await send.getByRole('textbox', { name: 'Ticket no.' }).fill('TKT-000001');
  await send.getByRole('checkbox').check();
  await send.getByRole('button', { name: 'Encrypt & send' }).click();
  await shop.getByText('Encrypted copy sent to Quillmere support').waitFor();

  const staff = await signedIn(staffBrowser, 'owner@quillmere.test');
  const uploads = await openModule(staff, 'sa-support-uploads');
  const row = uploads.getByRole('row', { name: /Stock of Dolo does not match/ });
  await row.getByText('Asha Admin').waitFor();
  const [download] = await Promise.all([staff.waitForEvent('download'), row.getByRole('button', { name: 'Download' }).click()]);
  assert.match(download.suggestedFilename(), /^support-[0-9a-f]{32}\.zip$/);
  const copy = readFileSync(await download.path());
  assert.equal(copy.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
  await row.getByText('downloaded').waitFor();

  const repaired = Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), Buffer.from('the repaired shop data')]);
  const [chooser] = await Promise.all([staff.waitForEvent('filechooser'), row.getByRole('button', { name: 'Repaired' }).click()]);
  await chooser.setFiles({ name: 'fixed.zip', mimeType: 'application/zip', buffer: repaired });
  await staff.getByText('Repaired backup available to the shop').waitFor();
  await row.getByText('repaired', { exact: true }).waitFor();

  // The shop's screen reads its copies again when the page loads again.
  await shop.reload();
  const again = await openModule(shop, 'shop-controls');
  await again.getByRole('tab', { name: 'Support access' }).click();
  const messages = [];
  shop.on('dialog', (d) => {
    messages.push(d.message());
    void d.accept();
  });
  await again.getByRole('button', { name: 'Get repaired backup' }).click();
  await shop.getByText('Repaired backup saved on the server').waitFor();
  await pollUntil(async () => messages.length, (n) => n > 0, 'the path of the repaired backup is shown');
  const kept = messages[0].split('\n')[0];
  assert.equal(path.dirname(kept), path.join(server.dataDir, 'support-data'));
  assert.deepEqual(readFileSync(kept), repaired, 'kept as sent');

  await row.getByRole('button', { name: /Delete the data of/ }).click();
  await staff.getByText('Delete the data of Demo Pharmacy permanently now?').waitFor();
  await staff.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
  const sha = createHash('sha256').update(copy).digest('hex');
  await uploads.getByText(new RegExp(`^Deleted .* by Platform Owner <owner@quillmere.test> · SHA-256 ${sha}$`)).waitFor();
  assert.equal(await uploads.getByRole('button', { name: 'Download' }).count(), 0, 'a deleted copy has no actions');
  await shop.close();
  await staff.close();
});
