// Throw-away: screenshots of the new screens (not committed).
import { apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver, repoRoot } from './support.mjs';
import path from 'node:path';
const server = await startDevserver({ args: ['--einvoice-mode', 'manual'] });
const browser = await launchBrowser();
try {
  const token = await apiSignIn(server.url, demoLogins.admin, server.password);
  const page = await browser.context.newPage();
  await openSignedIn(page, { server: server.url, token });
  const keys = ['cheque-refunds', 'opening-outstanding', 'tally-export', 'einvoices', 'einvoice-settings'];
  for (const theme of ['light', 'dark'])
    for (const [w, h] of [[1366, 768], [760, 900]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((t) => { localStorage.setItem('qv.theme', t); document.documentElement.dataset.theme = t; }, theme);
      for (const key of keys) {
        const panel = await openModule(page, key);
        if (key === 'einvoice-settings') {
          await panel.getByLabel('How IRNs are made').selectOption('gsp_http');
        }
        await page.waitForTimeout(700);
        await page.screenshot({ path: path.join(repoRoot, 'build/e2e-artifacts', `a2-${key}-${w}-${theme}.png`) });
      }
      await page.getByRole('button', { name: /Add bill/ }).count();
    }
  // the bill form
  await page.setViewportSize({ width: 1366, height: 768 });
  const panel = await openModule(page, 'opening-outstanding');
  await panel.getByRole('button', { name: /Add bill/ }).click();
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(repoRoot, 'build/e2e-artifacts', 'a2-bill-form.png') });
  await page.keyboard.press('Escape');
  const refunds = await openModule(page, 'cheque-refunds');
  await refunds.getByRole('button', { name: /New/ }).click();
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(repoRoot, 'build/e2e-artifacts', 'a2-refund-form.png') });
} finally {
  await browser.close();
  await server.stop();
}
