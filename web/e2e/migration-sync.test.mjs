// The migration assistant and the daily sync in the page the devserver serves: after the item
// and supplier imports the assistant counts two steps and prints its report on an A4
// landscape page; a sync token made on the screen lets the dialog's own command, run in bash,
// post a stock export that the saved profile commits at once, and once revoked it is refused
// without a job.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { capturePrints, mmToPt, nthPrint, renderPdf } from './print-capture.mjs';
import { api, apiSignIn, bound, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';
import { workbook } from './workbook.mjs';

const run = promisify(execFile);

const env = {};
before(async () => {
  env.server = await startDevserver();
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await env.page.setViewportSize({ width: 1366, height: 768 });
  await capturePrints(env.page);
  await openSignedIn(env.page, { server: env.server.url, token: env.token });
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

const call = (method, path, body) => api(env.server.url, method, path, { token: env.token, body });

async function upload(type, source, name, text) {
  const form = new FormData();
  form.append('file', new Blob([text]), name);
  form.append('type', type);
  form.append('source', source);
  const r = await fetch(`${env.server.url}/api/v1/imports`, { method: 'POST', headers: { Authorization: `Bearer ${env.token}` }, body: form });
  const body = await r.json();
  assert.equal(r.status, 201, JSON.stringify(body));
  return body.data;
}

async function settled(id) {
  for (const end = Date.now() + bound(60_000); Date.now() < end; ) {
    const job = (await call('GET', `/imports/${id}`)).body.data;
    if (job.status !== 'committing') return job;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`import ${id} never settled`);
}

async function importAndCommit(type, text) {
  const job = await upload(type, 'samarth', `${type}.csv`, text);
  assert.equal(job.status, 'preview', JSON.stringify(job));
  assert.equal((await call('POST', `/imports/${job.id}/commit`, { apply_updates: false })).status, 200);
  const done = await settled(job.id);
  assert.equal(done.status, 'completed', JSON.stringify(done));
}

test('the assistant counts the imported steps and prints its report on A4 landscape', withLimit(), async () => {
  const page = env.page;
  await importAndCommit('items', 'Item Code,Item Name,MRP,GST %\nMG1,Migrated Tonic,40,12\n');
  await importAndCommit('suppliers', 'Supplier Name,Phone,City\nOld Town Distributors,9711100011,Pune\n');
  const company = (await call('GET', '/auth/me')).body.company.name;

  const screen = await openModule(page, 'migration');
  await screen.getByText('2 of 8 steps imported · nothing in Quillmere is deleted or overwritten without your review').waitFor();
  await screen.getByRole('button', { name: 'Final report', exact: true }).click();
  const snap = await nthPrint(page, 1);
  const pdf = await renderPdf(env.browser.context, snap);
  assert.ok(Math.abs(pdf.widthPt - mmToPt(297)) < 1.5 && Math.abs(pdf.heightPt - mmToPt(210)) < 1.5, `A4 landscape: ${pdf.info}`);
  assert.ok(pdf.text.includes(`Migration report - ${company}`), pdf.text);
  assert.match(pdf.text, /Item \/ medicine master\s+completed\s+items\.csv/);
  assert.equal(pdf.text.match(/not imported/g)?.length, 6, pdf.text);
});

test('a token made on the screen posts the export with the shown command; revoked, it is refused', withLimit(), async () => {
  const page = env.page;
  // A saved SM profile for stock snapshots that commits uploader files with their updates.
  const header = ['Item Code', 'Item Name', 'Batch', 'Expiry', 'MRP', 'Closing Stock'];
  const first = await upload('stock_snapshot', 'samarth', 'stock.csv', `${header.join(',')}\nI001,Paracip 500 Tablet,SYNC1,12/29,30,5\n`);
  const mapped = await call('PUT', `/imports/${first.id}/mapping`, { mapping: first.mapping, save_profile: 'SM stock' });
  assert.equal(mapped.status, 200, JSON.stringify(mapped.body));
  await call('POST', `/imports/${first.id}/cancel`);
  const profile = (await call('GET', '/import-profiles?type=stock_snapshot&source=samarth')).body.data[0];
  await call('PUT', `/import-profiles/${profile.id}`, { name: profile.name, mapping: profile.mapping, options: { auto_commit: true, apply_updates: true } });

  await openModule(page, 'samarth', { software: 'samarth' });
  // The screen names its tab after the program once it has loaded: held by that name.
  const screen = page.getByRole('tabpanel', { name: 'Daily Sync - SM', exact: true });
  await screen.getByText('SM stock · auto-commit · applies updates').waitFor();
  await screen.getByRole('button', { name: 'Generate token' }).click();
  const prompt = page.getByRole('dialog');
  await prompt.getByLabel(/Token name/).fill('Counter PC');
  await prompt.getByRole('button', { name: 'Generate' }).click();
  const shown = page.getByRole('dialog', { name: 'Token "Counter PC" created' });
  const token = await shown.getByTestId('sync-token').textContent();
  const command = await shown.getByTestId('sync-command').textContent();
  assert.equal(command, `curl -H "X-Sync-Token: ${token}" -F software=samarth -F type=stock_snapshot -F file=@stock.xlsx ${env.server.url}/api/v1/samarth/upload`);
  await shown.getByRole('button', { name: 'I have saved it' }).click();
  await screen.getByRole('cell', { name: `…${token.slice(-4)}` }).waitFor();

  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-sync-'));
  const post = async () => {
    const { stdout } = await run('bash', ['-c', `${command} -s -w '\\n%{http_code}'`], { cwd: dir });
    const lines = stdout.trim().split('\n');
    return { status: Number(lines.at(-1)), body: JSON.parse(lines.slice(0, -1).join('\n')) };
  };
  try {
    writeFileSync(path.join(dir, 'stock.xlsx'), workbook([header, ['I001', 'Paracip 500 Tablet', 'SYNC1', '12/29', 30, 9]]));
    const posted = await post();
    assert.equal(posted.status, 201, JSON.stringify(posted.body));
    const job = await settled(posted.body.data.id);
    assert.equal(job.status, 'completed', JSON.stringify(job));
    assert.equal(job.trigger, 'uploader: Counter PC');
    assert.equal(job.imported_rows, 1);

    await screen.getByRole('button', { name: 'Refresh' }).click();
    const recent = screen.locator('section', { hasText: 'Recent SM imports' });
    await recent.getByRole('row', { name: new RegExp(job.batch_code) }).getByText('Completed').waitFor();
    const card = screen.locator('[data-type="stock_snapshot"]');
    await card.getByText(/uploader: Counter PC/).waitFor();

    await screen.getByRole('button', { name: 'Revoke' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Revoke' }).click();
    await screen.getByText('revoked', { exact: true }).waitFor();
    const before = (await call('GET', '/imports?source=samarth&per_page=1')).body.total;
    const refused = await post();
    assert.equal(refused.status, 401, JSON.stringify(refused.body));
    assert.equal((await call('GET', '/imports?source=samarth&per_page=1')).body.total, before, 'no job from a revoked token');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
