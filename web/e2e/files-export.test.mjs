// Files leaving the page, on the harness page (its own origin) against the devserver: a CSV
// export that a spreadsheet opens safely, the bill PDF, and an A5 landscape HTML print.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, startDevserver, startHarness, withLimit } from './support.mjs';

let harness;
let server;
let browser;
let page;
let token;

before(async () => {
  harness = await startHarness();
  server = await startDevserver(['--cors-origin', harness.origin]);
  browser = await launchBrowser();
  token = await apiSignIn(server.url, demoLogins.admin, server.password);
  page = await browser.context.newPage();
  await page.goto(harness.pageUrl(server.url));
  await page.waitForFunction(() => window.harness?.ready === true);
  await page.evaluate((t) => window.harness.storage.storageSet(window.harness.storage.TOKEN_KEY, t), token);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await harness?.stop();
});

async function downloaded(start) {
  const [download] = await Promise.all([page.waitForEvent('download'), start()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

test('a CSV export of the customers keeps quotes and commas and neutralises formulas', withLimit(), async () => {
  for (const name of ['=2+3', 'Shah, "Rx" Stores']) {
    const made = await api(server.url, 'POST', '/customers', { token, body: { name, phone: '9800000100' } });
    assert.equal(made.status, 201, JSON.stringify(made.body));
  }
  const listed = await api(server.url, 'GET', '/customers?per_page=100&sort=name', { token });
  const names = listed.body.data.map((c) => c.name);
  assert.ok(names.includes('=2+3') && names.includes('Shah, "Rx" Stores'));

  const file = await downloaded(() =>
    page.evaluate(async () => {
      const { http, kit } = window.harness;
      const { data } = await http.apiClient.get('/customers', { params: { per_page: 100, sort: 'name' } });
      kit.downloadCsv('customers.csv', ['Name', 'Phone'], data.data.map((c) => [c.name, c.phone ?? null]));
    }),
  );
  assert.equal(file.name, 'customers.csv');
  const field = (name) => (name === '=2+3' ? "'=2+3" : name === 'Shah, "Rx" Stores' ? '"Shah, ""Rx"" Stores"' : name);
  const expected = ['Name,Phone', ...listed.body.data.map((c) => `${field(c.name)},${c.phone ?? ''}`)].join('\r\n');
  assert.deepEqual(file.bytes, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(expected, 'utf8')]));
});

test('the bill PDF downloads under the name the server gives', withLimit(), async () => {
  const db = path.join(server.dataDir, 'devserver.sqlite3');
  const saleId = execFileSync('sqlite3', [db, "SELECT id FROM records WHERE collection = 'sales' ORDER BY id LIMIT 1"], {
    encoding: 'utf8',
  }).trim();
  assert.match(saleId, /^\d+$/);
  await page.evaluate((id) => {
    const { React, kit, mount } = window.harness;
    mount(React.createElement(kit.PdfButton, { path: `/sales/${id}/pdf`, params: { kind: 'tax' }, name: 'fallback.pdf' }));
  }, saleId);
  const file = await downloaded(() => page.getByTitle('Download PDF').click());
  assert.equal(file.name, 'INV-000001.pdf');
  assert.equal(file.bytes.subarray(0, 5).toString('latin1'), '%PDF-');
  // What a reader shows of it (the page's text is glyphs of embedded fonts).
  assert.match(execFileSync('pdftotext', ['-layout', '-', '-'], { input: file.bytes, encoding: 'utf8' }), /Bill INV-000001/);
});

test('an A5 landscape print carries its page rule while it prints, and cleans up', withLimit(), async () => {
  await page.emulateMedia({ media: 'print' });
  const seen = await page.evaluate(async () => {
    const { React, kit } = window.harness;
    let during = null;
    window.print = () => {
      during = {
        printing: document.body.classList.contains('printing'),
        rule: [...document.querySelectorAll('style')].some((s) =>
          s.textContent === '@media print { @page { size: A5 landscape; margin: 4mm; } }',
        ),
        text: document.getElementById('print-root')?.textContent ?? '',
      };
      window.dispatchEvent(new Event('afterprint'));
    };
    kit.printHtml(React.createElement('p', null, 'Label sheet 7'), { pageSize: 'A5 landscape' });
    await new Promise((resolve) => setTimeout(resolve, 200));
    return {
      during,
      after: {
        printing: document.body.classList.contains('printing'),
        rule: [...document.querySelectorAll('style')].some((s) => s.textContent?.includes('A5 landscape')),
        text: document.getElementById('print-root')?.textContent ?? '',
      },
    };
  });
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(seen.during, { printing: true, rule: true, text: 'printed partLabel sheet 7' });
  assert.deepEqual(seen.after, { printing: false, rule: false, text: 'printed part' });
});
