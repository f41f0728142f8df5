// Screenshots of the import screens (not a test): light/dark at 1366 and 760 px.
import { apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver } from './support.mjs';

const server = await startDevserver();
const browser = await launchBrowser();
const token = await apiSignIn(server.url, demoLogins.admin, server.password);
const csv = Buffer.from('Item Code,Item Name,Pack,MRP,Rate,Tax Slab\r\nI001,Paracip 500 Tablet,10,31,21,12\r\nS1,"Shot Tonic, 200ml",1,"1,120.00",800,12\r\nS2,Shot Drops,1,40,55,7\r\nS3,,1,50,40,12\r\nS1,Again,1,60,45,18\r\n');
try {
  for (const theme of ['light', 'dark']) {
    for (const width of [1366, 760]) {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height: 768 });
      await page.goto(server.url + '/');
      await page.evaluate((t) => localStorage.setItem('qv.theme', t), theme);
      await openSignedIn(page, { server: server.url, token });
      const tag = `${theme}-${width}`;
      let screen = await openModule(page, 'imports');
      await screen.getByRole('radio', { name: /Item master/ }).waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/1-upload-${tag}.png` });
      await screen.getByTestId('import-file').setInputFiles({ name: 'shots.csv', mimeType: 'text/csv', buffer: csv });
      await screen.getByRole('button', { name: 'Upload & continue' }).click();
      await screen.getByText('Map file columns to Item master fields').waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/2-mapping-${tag}.png`, fullPage: true });
      await screen.getByRole('combobox', { name: 'Column for GST %' }).selectOption('Tax Slab');
      await screen.getByRole('button', { name: 'Validate & preview' }).click();
      await screen.getByRole('button', { name: /^All 5/ }).waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/3-preview-${tag}.png` });
      await screen.getByRole('row').filter({ hasText: 'Item name is required' }).getByRole('button', { name: 'Edit' }).click();
      await page.getByRole('dialog').waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/3b-edit-${tag}.png` });
      await page.keyboard.press('Escape');
      await screen.getByRole('button', { name: 'Continue to commit' }).click();
      await screen.getByRole('button', { name: 'Commit import' }).waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/4-commit-${tag}.png` });
      await screen.getByRole('button', { name: 'Commit import' }).click();
      await page.getByRole('dialog').waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/4b-confirm-${tag}.png` });
      await page.getByRole('dialog').getByRole('button', { name: 'Commit import' }).click();
      await screen.getByText('Migration / Import ID').waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/5-report-${tag}.png` });
      screen = await openModule(page, 'import-log');
      await screen.getByRole('cell', { name: 'shots.csv' }).first().waitFor();
      await page.screenshot({ path: `/tmp/dm1-shots/6-log-${tag}.png` });
      await page.close();
    }
  }
} finally {
  await browser.close();
  await server.stop();
}
