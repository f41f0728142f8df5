// Builds one sub-page of the test-only harness (e2e/harness/<name>/index.html) with Vite into
// a temporary folder and serves it on a free loopback port. Used by the browser benchmarks;
// never part of dist-web.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

/** Serves the built page `name`; resolves with {url, stop}. */
export async function startPage(name) {
  const { build } = await import('vite');
  const { default: react } = await import('@vitejs/plugin-react');
  const outDir = mkdtempSync(path.join(os.tmpdir(), `qv-page-${name}-`));
  await build({
    root: path.join(here, 'harness', name),
    base: './',
    configFile: false,
    logLevel: 'error',
    plugins: [react()],
    build: { outDir, emptyOutDir: true, sourcemap: false },
  });
  const server = await serveFolder(outDir);
  return {
    url: `http://127.0.0.1:${server.port}/`,
    async stop() {
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
