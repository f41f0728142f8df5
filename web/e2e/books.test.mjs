// The books in the page the devserver serves, by keyboard: a receipt from the seeded credit
// customer, a journal closed by "Add line", a contra refused on a line; the customer's ledger
// (sums, the bill it opens, CSV, print, PDF, send); a new account and a taken code.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { capturePrints, nthPrint, renderPdf } from './print-capture.mjs';
import { api, apiSignIn, bound, demoLogins, openModule, openSignedIn, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser(async (e) => {
  e.token = await apiSignIn(e.server.url, demoLogins.admin, e.server.password);
  e.page = await e.browser.context.newPage();
  await capturePrints(e.page);
  await openSignedIn(e.page, { server: e.server.url, token: e.token });
});

const get = async (p) => {
  const answer = await api(env.server.url, 'GET', p, { token: env.token });
  assert.equal(answer.status, 200, `${p}: ${JSON.stringify(answer.body)}`);
  return answer.body;
};

const money = (n) => Number(n).toLocaleString('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const two = (n) => (Math.round(Number(n) * 100 + 2 ** -52) / 100).toFixed(2);
const sql = (statement) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(env.server.dataDir, 'devserver.sqlite3'), statement], { encoding: 'utf8' }).trim();

/**
 * The seeded credit customer: one whose ledger holds a bill. When the seed books none, a
 * credit bill of two units is booked for the first customer through the API.
 */
let creditCustomer = null;
async function seededCustomer() {
  if (creditCustomer) return creditCustomer;
  const customers = (await get('/customers?per_page=100')).data;
  for (const c of customers) {
    const statement = (await get(`/party-ledger/customer/${c.id}?from=2000-01-01&to=2100-12-31`)).data;
    if (statement.lines.some((l) => l.voucher_type === 'sale')) return (creditCustomer = c);
  }
  const customer = customers.find((c) => !/walk-in/i.test(c.name)) ?? customers[0];
  const items = (await get('/items/lookup?q=a&limit=15')).data;
  const item = items.find((i) => (i.batches ?? []).some((b) => Number(b.quantity) >= 2));
  const batch = item.batches.find((b) => Number(b.quantity) >= 2);
  const sale = await api(env.server.url, 'POST', '/sales', {
    token: env.token,
    body: {
      client_uuid: 'b0075000-0000-4000-8000-000000000001',
      customer_id: customer.id,
      items: [{ item_id: item.id, batch_id: batch.id, quantity: 2, free_qty: 0, rate: Number(batch.sale_rate), discount_percent: 0 }],
      payments: [],
    },
  });
  assert.equal(sale.status, 201, JSON.stringify(sale.body));
  return (creditCustomer = customer);
}

async function accountNamed(search) {
  const found = (await get(`/accounts?search=${encodeURIComponent(search)}&per_page=50`)).data.filter((a) => !a.is_group);
  assert.ok(found.length > 0, `an account matching ${search}`);
  return found[0];
}

/** Picks an option of a picker by keyboard: types its name, moves down to it, Enter. */
async function pick(scope, label, name) {
  const box = scope.getByRole('combobox', { name: label, exact: true });
  const wanted = new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}( |$)`);
  // On a busy machine the options counted may still be those of an earlier keystroke's search;
  // the pick is then made again, as a user would.
  for (let attempt = 1; ; attempt++) {
    await box.click();
    await box.fill(name);
    const list = scope.getByRole('listbox');
    await list.getByRole('option', { name: wanted }).first().waitFor();
    const texts = await list.getByRole('option').allTextContents();
    const at = texts.findIndex((t) => wanted.test(t.trim()));
    for (let i = 0; i < at; i++) await env.page.keyboard.press('ArrowDown');
    await env.page.keyboard.press('Enter');
    if (attempt === 3) return assertValue(box, name);
    const handle = await box.elementHandle();
    const picked = await env.page
      .waitForFunction(([el, v]) => el.value === v, [handle, name], { timeout: bound(15_000) })
      .then(() => true, () => false);
    if (picked) return;
  }
}

async function assertValue(locator, value) {
  await env.page.waitForFunction(([el, v]) => el.value === v, [await locator.elementHandle(), value]);
}

/** The voucher entry screen (its tab's name follows the voucher type). */
const entryScreen = () => env.page.getByTestId('voucher-entry');

/** Closes what an earlier case may have left open. */
async function noDialogs() {
  while ((await env.page.getByRole('dialog').count()) > 0) await env.page.keyboard.press('Escape');
}

async function downloaded(start) {
  const [download] = await Promise.all([env.page.waitForEvent('download'), start()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

test('a receipt of 1,500 from the seeded customer is saved and booked', withLimit(), async () => {
  await noDialogs();
  const customer = await seededCustomer();
  const before = (await get(`/party-ledger/customer/${customer.id}?from=2000-01-01&to=2100-12-31`)).data.closing;
  await openModule(env.page, 'voucher-entry', { type: 'receipt' });
  const screen = entryScreen();
  await pick(screen, 'Customer', customer.name);
  await screen.getByRole('spinbutton', { name: 'Amount' }).fill('1500');
  await env.page.keyboard.press('Control+s');
  const banner = screen.getByText(/^Saved Receipt voucher .+ for 1,500\.00\.$/);
  await banner.waitFor();
  const no = /voucher (\S+) for/.exec(await banner.textContent())[1];
  const list = (await get(`/vouchers?search=${encodeURIComponent(no)}`)).data;
  assert.equal(list[0]?.voucher_no, no);
  const after = (await get(`/party-ledger/customer/${customer.id}?from=2000-01-01&to=2100-12-31`)).data.closing;
  assert.equal(two(Number(before) - Number(after)), '1500.00');
  // The party and the mode stay for the next receipt; the amount is cleared.
  assert.equal(await screen.getByRole('combobox', { name: 'Customer', exact: true }).inputValue(), customer.name);
  assert.equal(await screen.getByRole('spinbutton', { name: 'Amount' }).inputValue(), '');
});

test('a three-line journal closed by "Add line", and a contra refused on a non-cash line', withLimit(), async () => {
  await noDialogs();
  const rent = await accountNamed('Rent');
  const cash = await accountNamed('Cash');
  const bank = await accountNamed('Bank');
  await openModule(env.page, 'voucher-entry', { type: 'journal' });
  const screen = entryScreen();
  await pick(screen, 'Line 1 account', rent.name);
  await screen.getByRole('spinbutton', { name: 'Line 1 debit' }).fill('1000');
  await pick(screen, 'Line 2 account', cash.name);
  await screen.getByRole('spinbutton', { name: 'Line 2 credit' }).click();
  await env.page.keyboard.type('600');
  await env.page.keyboard.press('Enter');
  assert.equal(await screen.getByRole('spinbutton', { name: 'Line 3 credit' }).inputValue(), '400.00');
  await pick(screen, 'Line 3 account', bank.name);
  await screen.getByTestId('journal-difference').getByText('Balanced').waitFor();
  await env.page.keyboard.press('Control+s');
  const banner = screen.getByText(/^Saved Journal voucher .+ for 1,000\.00\.$/);
  await banner.waitFor();
  const no = /voucher (\S+) for/.exec(await banner.textContent())[1];
  const row = (await get(`/vouchers?search=${encodeURIComponent(no)}&type=journal`)).data[0];
  const lines = (await get(`/vouchers/${row.id}`)).data.lines.map((l) => [l.account_id, two(l.debit), two(l.credit)]);
  assert.deepEqual(lines.sort(), [[rent.id, '1000.00', '0.00'], [cash.id, '0.00', '600.00'], [bank.id, '0.00', '400.00']].sort());

  // A contra between cash and an asset that is neither cash nor bank.
  const made = await api(env.server.url, 'POST', '/accounts', {
    token: env.token,
    body: { code: 'E2E-DEP', name: 'Security deposit', type: 'asset', opening_balance: 0, is_group: false },
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  await screen.getByRole('tab', { name: 'Contra' }).click();
  await pick(screen, 'Line 1 account', 'Security deposit');
  await screen.getByRole('spinbutton', { name: 'Line 1 debit' }).fill('250');
  await pick(screen, 'Line 2 account', cash.name);
  await screen.getByRole('spinbutton', { name: 'Line 2 credit' }).fill('250');
  await env.page.keyboard.press('Control+Enter');
  const line1 = screen.getByTestId('journal-line-1');
  await line1.getByRole('alert').waitFor();
  assert.equal(await screen.getByRole('spinbutton', { name: 'Line 1 debit' }).inputValue(), '250');
  assert.equal(await screen.getByRole('spinbutton', { name: 'Line 2 credit' }).inputValue(), '250');
  assert.equal(await screen.getByRole('combobox', { name: 'Line 1 account' }).inputValue(), 'Security deposit');
});

test("F5 opens the customer's ledger: sums add up, a bill opens its sale; CSV, print, PDF and send", withLimit(), async () => {
  await noDialogs();
  const customer = await seededCustomer();
  const screen = await openModule(env.page, 'vouchers');
  await screen.getByRole('heading', { name: 'Vouchers' }).waitFor();
  await env.page.keyboard.press('F5');
  const ledger = env.page.getByRole('tabpanel', { name: /^Ledger/ });
  await ledger.getByRole('combobox', { name: 'Customer', exact: true }).waitFor();
  await env.page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Customer');
  await pick(ledger, 'Customer', customer.name);
  const summary = ledger.getByTestId('ledger-summary');
  await summary.waitFor();

  const from = await ledger.getByLabel('From date (F2)').inputValue();
  const to = await ledger.getByLabel('To date').inputValue();
  const statement = (await get(`/party-ledger/customer/${customer.id}?from=${from}&to=${to}`)).data;
  const debit = statement.lines.reduce((s, l) => s + Number(l.debit), 0);
  const credit = statement.lines.reduce((s, l) => s + Number(l.credit), 0);
  assert.equal(two(Number(statement.opening) + debit - credit), two(statement.closing));
  const text = await summary.textContent();
  assert.ok(text.includes(`Debit ${money(debit)}`), text);
  assert.ok(text.includes(`Credit ${money(credit)}`), text);

  // CSV: the statement's own rows.
  const csv = await downloaded(() => ledger.getByRole('button', { name: 'CSV' }).click());
  const safe = customer.name.replace(/[^\p{L}\p{M}\p{N}_]+/gu, '_');
  assert.equal(csv.name, `ledger_${safe}_${from}_${to}.csv`);
  const rows = csv.bytes.toString('utf8').replace(/^\uFEFF/, '').split('\r\n');
  assert.equal(rows[0], 'Date,Voucher,Type,Narration,Debit,Credit,Balance,Dr/Cr');
  assert.equal(rows.length, statement.lines.length + 4);
  assert.ok(rows[1].startsWith(`${from},,,Opening balance,,,`));
  assert.equal(rows.at(-2), `,,,Total,${two(debit)},${two(credit)},,`);
  const closing = Number(statement.closing);
  assert.equal(rows.at(-1), `${to},,,Closing balance,,,${two(Math.abs(closing))},${two(closing) !== '0.00' && closing < 0 ? 'Cr' : 'Dr'}`);

  // Print: the A4 statement.
  await env.page.keyboard.press('Control+p');
  const printed = await nthPrint(env.page, 1);
  const pdf = await renderPdf(env.browser.context, printed);
  assert.match(pdf.text, /ACCOUNT STATEMENT/);
  assert.match(pdf.text, new RegExp(`Customer: ${customer.name}`));

  // PDF from the server.
  const file = await downloaded(() => ledger.getByTitle('Download PDF').click());
  const pdfPath = path.join(os.tmpdir(), `qv-e2e-statement-${process.pid}.pdf`);
  await writeFile(pdfPath, file.bytes);
  assert.match(execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8' }), new RegExp(customer.name));

  // Send statement: logged by the devserver.
  const logged = () => Number(sql("SELECT COUNT(*) FROM records WHERE collection = 'message_logs' AND body LIKE '%party-ledger%'"));
  const sentBefore = logged();
  await ledger.getByRole('button', { name: 'Send statement' }).click();
  const dialog = env.page.getByRole('dialog', { name: `Send statement - ${customer.name}` });
  await dialog.waitFor();
  const phone = dialog.getByLabel('Mobile number');
  // The defaults have arrived once "Send" can be pressed.
  await dialog.getByRole('button', { name: 'Send', exact: true }).and(env.page.locator('button:enabled')).waitFor();
  if ((await phone.inputValue()) === '') await phone.fill('9845011111');
  await dialog.getByRole('button', { name: 'Send', exact: true }).click();
  await env.page.getByText(/queued for/).first().waitFor();
  assert.equal(logged(), sentBefore + 1);

  // A double-click on a bill opens its sale.
  const bill = statement.lines.find((l) => /Sale$/.test(l.reference_type ?? '') && l.reference_id);
  assert.ok(bill, 'a bill in the period');
  await ledger.getByText(bill.voucher_no, { exact: true }).first().dblclick();
  await env.page.waitForFunction(
    (saleId) => (JSON.parse(localStorage.getItem('qv.tabs') ?? '{}').tabs ?? []).some((t) => t.key === 'sales-history' && t.params?.saleId === saleId),
    bill.reference_id,
  );
});

test('"New account" (Ctrl+N) saves; a taken code shows its message under "Code"', withLimit(), async () => {
  await noDialogs();
  const screen = await openModule(env.page, 'accounts');
  await screen.getByRole('heading', { name: 'Chart of Accounts' }).waitFor();
  await env.page.keyboard.press('Control+n');
  let dialog = env.page.getByRole('dialog', { name: 'New Account' });
  await dialog.getByRole('textbox', { name: /^Code/ }).fill('E2E-ADV');
  await dialog.getByRole('textbox', { name: /^Account name/ }).fill('Advertising');
  await env.page.keyboard.press('Control+s');
  await dialog.waitFor({ state: 'detached' });
  assert.equal((await get('/accounts?search=E2E-ADV')).data[0]?.name, 'Advertising');

  await env.page.keyboard.press('Control+n');
  dialog = env.page.getByRole('dialog', { name: 'New Account' });
  await dialog.getByRole('textbox', { name: /^Code/ }).fill('E2E-ADV');
  await dialog.getByRole('textbox', { name: /^Account name/ }).fill('Advertising again');
  await env.page.keyboard.press('Control+s');
  const codeField = dialog.locator('label.field', { has: env.page.getByRole('textbox', { name: /^Code/ }) });
  await codeField.locator('.field-error').waitFor();
  assert.equal((await get('/accounts?search=Advertising again')).data.length, 0);
  await env.page.keyboard.press('Escape');
});
