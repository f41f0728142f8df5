// Rewrites devserver/seed/sm-reports.json from the menu trees (`node test/write-sm-reports.mjs`
// in web/). Run it after changing a report leaf; the drift test in sm-reports.test.ts fails
// until the file is rewritten.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const server = await createServer({
  root: web,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false },
  optimizeDeps: { noDiscovery: true, include: [] },
});
try {
  const { smReportCatalogText } = await server.ssrLoadModule('/test/sm-reports-catalog.ts');
  const target = join(web, '..', 'devserver', 'seed', 'sm-reports.json');
  writeFileSync(target, smReportCatalogText());
  console.log(`wrote ${target}`);
} finally {
  await server.close();
}
