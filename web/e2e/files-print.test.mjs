// HTML printing through the page's print area, on the recovery sheet of the two-step set-up
// gate: under print media only the print area shows, and everything is put back afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, demoLogins, fillSignIn, totpAt, totpStep, useDevserverAndBrowser, withLimit } from './support.mjs';

const env = await useDevserverAndBrowser();

test('"Print" on the recovery sheet shows only the print area with the codes, then cleans up', withLimit(), async () => {
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  assert.equal((await api(env.server.url, 'PUT', '/security-policy', { token: admin, body: { require_2fa: true } })).status, 200);
  try {
    const page = await env.browser.context.newPage();
    await page.goto(env.server.url + '/');
    await fillSignIn(page, demoLogins.storeKeeper, env.server.password);
    await page.getByRole('button', { name: 'Set up two-factor authentication' }).click();
    await page.getByText('Setup key').waitFor();
    const key = (await page.locator('.sec-secret').innerText()).replace(/\s+/g, '');
    await page.getByLabel(/^Code from the app/).fill(await totpAt(key, totpStep()));
    await page.getByRole('button', { name: 'Verify & enable' }).click();
    await page.getByText('Save these recovery codes now', { exact: false }).waitFor();
    const codes = await page.locator('.sec-codes li').allInnerTexts();
    assert.ok(codes.length > 0);

    await page.emulateMedia({ media: 'print' });
    await page.evaluate(() => {
      window.__printed = new Promise((resolve) => {
        window.print = () => {
          const shown = (el) => !!el && getComputedStyle(el).display !== 'none';
          resolve({
            printing: document.body.classList.contains('printing'),
            appShown: shown(document.getElementById('root')),
            areaShown: shown(document.getElementById('print-root')),
            areaText: document.getElementById('print-root')?.textContent ?? '',
          });
          window.dispatchEvent(new Event('afterprint'));
        };
      });
    });
    await page.getByRole('button', { name: 'Print' }).click();
    const printed = await page.evaluate(() => window.__printed);
    assert.equal(printed.printing, true);
    assert.equal(printed.appShown, false);
    assert.equal(printed.areaShown, true);
    for (const code of codes) assert.ok(printed.areaText.includes(code), code);

    // Put back on afterprint: no class, no rendering left in the print area.
    await page.waitForFunction(() => !document.body.classList.contains('printing'));
    assert.equal(await page.evaluate(() => document.getElementById('print-root')?.textContent ?? ''), '');
    await page.emulateMedia({ media: 'screen' });
    await page.close();
  } finally {
    await api(env.server.url, 'PUT', '/security-policy', { token: admin, body: { require_2fa: false } });
  }
});
