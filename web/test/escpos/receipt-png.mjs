// Runs the TypeScript receipt viewer through Vite's module loader (no build step).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
const server = await createServer({
  root: path.resolve(here, '../..'),
  configFile: false,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false, watch: null },
  appType: 'custom',
});
let code = 1;
try {
  const cli = await server.ssrLoadModule(path.join(here, 'receipt-png-cli.ts'));
  code = cli.receiptPngMain(process.argv.slice(2));
} catch (error) {
  console.error(error instanceof Error ? error.message : error);
} finally {
  await server.close();
}
process.exit(code);
