import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startDevserver, withLimit } from './support.mjs';

let server;
let browser;

before(async () => {
  server = await startDevserver();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the devserver serves the application and the page shows Quillmere', withLimit(), async () => {
  const page = await browser.context.newPage();
  await page.goto(server.url + '/');
  await page.getByRole('heading', { name: 'Quillmere' }).waitFor();
  assert.equal(await page.title(), 'Quillmere - by Orvisk');
});

test('any other path outside /api answers the page itself', withLimit(), async () => {
  const response = await fetch(server.url + '/some/deep/link');
  assert.equal(response.status, 200);
  assert.match(await response.text(), /<title>Quillmere - by Orvisk<\/title>/);
  const api = await fetch(server.url + '/api/v1/unknown');
  assert.equal(api.status, 404);
});
