// Party masters and party look-ups in the page the devserver serves: a customer's form with
// its refusal and save, the credit customer's balance and ledger, a catalogue supplier
// adopted, a patient kept by the counter's pharmacist without medical details, patient and
// supplier details and the traced supplier payment; screenshots of the screens.
//
// Seeded facts used (devserver/src/seed_books.cpp, seed_parties.cpp): the credit customer
// "Rahul Deshmukh" with two credit bills and a part receipt; the supplier "Godavari Pharma"
// with bills B1 and B2 paid by one cheque (CHQ 445566) with 250 on account; the catalogue
// supplier "Konkan Pharma Traders"; the patient "Meera Kulkarni" allergic to Penicillin; the
// Counter Pharmacist pharmacist@example.com.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, launchBrowser, openModule, openSignedIn, repoRoot, useDevserverAndBrowser, withLimit } from './support.mjs';

const artefacts = process.env.QV_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts');

const env = await useDevserverAndBrowser(async (env) => {
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.pharmacist = await apiSignIn(env.server.url, 'pharmacist@example.com', env.server.password);
});

async function newPage(token) {
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  return page;
}

const rowNamed = (scope, name) => scope.locator('tbody tr', { has: scope.page().getByText(name, { exact: true }) });

async function idNamed(pathName, name) {
  const r = await api(env.server.url, 'GET', `${pathName}?search=${encodeURIComponent(name)}`, { token: env.admin });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  const row = r.body.data.find((x) => x.name === name);
  assert.ok(row, `${name} in ${pathName}`);
  return row.id;
}

async function shots(page, name) {
  mkdirSync(artefacts, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const width of [1366, 760]) {
      await page.setViewportSize({ width, height: 768 });
      await page.screenshot({ path: path.join(artefacts, `${name}-${width}-${theme}.png`), fullPage: true });
    }
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await page.setViewportSize({ width: 1366, height: 768 });
}

test('customers: a blank name refused with values kept, a save, the credit balance and its ledger', withLimit(), async () => {
  const page = await newPage(env.admin);
  try {
    const panel = await openModule(page, 'customers');
    await panel.getByRole('button', { name: /New Customer/ }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Code', { exact: true }).fill('E2E-C1');
    await dialog.getByRole('button', { name: /Save/ }).click();
    // The name's own message: the browser's for a required input, or the server's beside it.
    const name = dialog.getByLabel(/^Name/);
    await page.waitForFunction(
      (el) => el.validationMessage !== '' || !!el.closest('.field')?.querySelector('.field-error')?.textContent,
      await name.elementHandle(),
      { timeout: bound(30_000) },
    );
    assert.ok(await dialog.isVisible(), 'the form stays open');
    assert.equal(await dialog.getByLabel('Code', { exact: true }).inputValue(), 'E2E-C1');
    await dialog.getByLabel(/^Name/).fill('Browser Path Customer');
    await dialog.getByRole('button', { name: /Save/ }).click();
    await page.getByText('Customer saved').waitFor();
    await dialog.waitFor({ state: 'hidden' });

    const rahul = rowNamed(panel, 'Rahul Deshmukh');
    await panel.getByPlaceholder('Search customers…').fill('Rahul');
    await rahul.getByText(/ Dr$/).waitFor();
    await shots(page, 'customers');
    await rahul.getByTitle('Ledger (F5)').click();
    const ledger = page.getByRole('tabpanel', { name: /Ledger/ });
    await ledger.getByText('Rahul Deshmukh').first().waitFor();
  } finally {
    await page.close();
  }
});

test('suppliers: a catalogue supplier is adopted and its form opens on the new record', withLimit(), async () => {
  const page = await newPage(env.admin);
  try {
    const panel = await openModule(page, 'suppliers');
    await panel.getByPlaceholder('Search suppliers…').fill('Konkan');
    const row = rowNamed(panel, 'Konkan Pharma Traders');
    await row.getByTitle('Use in my shop & edit').click();
    await page.getByText(/"Konkan Pharma Traders"/).first().waitFor();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Edit Supplier').waitFor();
    assert.equal(await dialog.getByLabel(/^Name/).inputValue(), 'Konkan Pharma Traders');
    const adopted = await api(env.server.url, 'GET', '/suppliers?search=Konkan', { token: env.admin });
    assert.equal(adopted.body.data.filter((s) => s.name === 'Konkan Pharma Traders').length, 1);
  } finally {
    await page.close();
  }
});

test('patients: the pharmacist edits without medical details, which stay stored; the admin sees them', withLimit(), async () => {
  const meera = await idNamed('/patients', 'Meera Kulkarni');
  const page = await newPage(env.pharmacist);
  try {
    const panel = await openModule(page, 'patients');
    await panel.getByText('Medical details hidden (needs patients.medical)').waitFor();
    assert.equal(await panel.getByRole('columnheader', { name: 'Allergies' }).count(), 0);
    // Her daughter's row names her as the customer: find her by her own name.
    await panel.getByPlaceholder('Search patients…').fill('Meera');
    await panel.locator('tbody tr').filter({ hasText: 'Anaya' }).waitFor({ state: 'detached' });
    await rowNamed(panel, 'Meera Kulkarni').first().getByTitle('Edit (F4)').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Phone', { exact: true }).fill('9800000099');
    await dialog.getByRole('button', { name: /Save/ }).click();
    await page.getByText('Patient saved').waitFor();
  } finally {
    await page.close();
  }
  const stored = await api(env.server.url, 'GET', `/patients/${meera}`, { token: env.admin });
  assert.equal(stored.body.data.phone, '9800000099');
  assert.equal(stored.body.data.allergies, 'Penicillin');

  const made = await api(env.server.url, 'POST', '/patients', { token: env.admin, body: { name: 'Tenth Birthday', dob: '2016-06-01' } });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  // A fixed clock holds for a whole browser context, so this page gets a browser of its own
  // and the later paths keep today's date.
  const dated = await launchBrowser();
  const admin = await dated.context.newPage();
  try {
    await admin.clock.setFixedTime(new Date('2026-06-01T10:00:00+05:30'));
    await openSignedIn(admin, { server: env.server.url, token: env.admin });
    const panel = await openModule(admin, 'patients');
    const allergy = panel.locator('.party-allergies', { hasText: 'Penicillin' });
    await allergy.waitFor();
    const colour = await allergy.evaluate((el) => getComputedStyle(el).color);
    assert.match(colour, /rgb\((18\d|185), 28, 28\)|rgb\(2\d\d, 1\d\d, 1\d\d\)/, `red text, got ${colour}`);
    await panel.getByPlaceholder('Search patients…').fill('Tenth Birthday');
    const row = rowNamed(panel, 'Tenth Birthday');
    await row.locator('td', { hasText: /^10$/ }).waitFor();
    await shots(admin, 'patients');
  } finally {
    await dated.close();
  }
});

test('patient and supplier details, and the traced supplier payment with its bills', withLimit(), async () => {
  const rahul = await idNamed('/customers', 'Rahul Deshmukh');
  const godavari = await idNamed('/suppliers', 'Godavari Pharma');
  const page = await newPage(env.admin);
  try {
    const first = page.waitForResponse((r) => r.url().includes(`/query/patients/${rahul}`) && r.url().includes('status=all'));
    const patient = await openModule(page, 'patient-query', { id: rahul });
    const answer = await first;
    const bills = (await answer.json()).data.bills;
    assert.ok(bills.length >= 1, `${answer.url()}: ${JSON.stringify(bills)}`);
    await patient.getByText('Rahul Deshmukh').first().waitFor();
    const rows = patient.locator('tbody tr');
    await page.waitForFunction(
      (n) => document.querySelectorAll('section[role="tabpanel"]:not([hidden]) tbody tr').length === n,
      bills.length,
      { timeout: bound(30_000) },
    );
    // Outstanding asks the server for the bills still owed and shows exactly those.
    const answered = page.waitForResponse((r) => r.url().includes(`/query/patients/${rahul}`) && r.url().includes('status=outstanding'));
    await patient.getByLabel('Status').selectOption('outstanding');
    const owed = (await (await answered).json()).data.bills;
    assert.ok(owed.length >= 1 && owed.every((b) => b.balance_amount > 0.005), JSON.stringify(owed));
    await page.waitForFunction(
      (n) => document.querySelectorAll('section[role="tabpanel"]:not([hidden]) tbody tr').length === n,
      owed.length,
      { timeout: bound(30_000) },
    );
    await rows.first().dblclick();
    const items = page.getByRole('dialog');
    await items.getByText('Bill items').waitFor();
    await items.locator('tbody tr').first().waitFor();
    await shots(page, 'patient-query');
    await page.keyboard.press('Escape');

    const supplier = await openModule(page, 'supplier-query', { id: godavari });
    await supplier.getByText('B1', { exact: true }).waitFor();
    // Each view not read yet is asked of the server once; Purchase, read on opening, comes
    // back from what the screen already holds.
    for (const [tab, view, check] of [
      ['Claims', 'claims', null],
      ['Claim Inv / PurRtn', 'returns', null],
      ['Agencies', 'agencies', 'Value'],
      ['Purchase', null, 'B2'],
    ]) {
      const answered =
        view && page.waitForResponse((r) => r.url().includes(`/query/suppliers/${godavari}`) && new URL(r.url()).searchParams.get('view') === view);
      await supplier.getByRole('tab', { name: tab }).click();
      if (answered) assert.equal((await answered).status(), 200, `${tab}: ${(await answered).url()}`);
      await supplier.getByRole('tab', { name: tab, selected: true }).waitFor();
      if (check) await supplier.getByText(check, { exact: true }).first().waitFor();
    }

    const trace = await openModule(page, 'trace-payments', { side: 'made' });
    await trace.getByText('Trace Payment MADE').waitFor();
    // The payment is a week old: from the first of last month, whatever today is.
    const now = new Date();
    const from = new Date(now.getFullYear(), now.getMonth() - 1, 1);
    const iso = `${from.getFullYear()}-${String(from.getMonth() + 1).padStart(2, '0')}-01`;
    await trace.getByLabel('From date (F2)').fill(iso);
    const cheque = trace.getByLabel('Cheque / ref');
    await cheque.fill('445566');
    const paid = trace.locator('tbody tr', { hasText: 'B1, B2' });
    await paid.waitFor();
    await paid.dblclick();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(/Not adjusted against any bill \(on account\)/).waitFor();
    assert.match(await dialog.textContent(), /₹250\.00/);
    await shots(page, 'trace-payments');
  } finally {
    await page.close();
  }
});
