// The page's entry code holds no screen: every screen (and the shared placeholder) arrives as
// its own chunk the first time one of its tabs renders. Checked on a production build.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { withLimit } from './support.mjs';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const FEATURES = ['sales', 'inventory', 'purchases', 'parties', 'accounts', 'reports', 'admin', 'data', 'hr', 'console'];

/** A screen module: anything in a feature folder, or the placeholder screen. */
function isScreen(id) {
  const rel = path.relative(path.join(webDir, 'src'), id.split('?')[0]);
  if (rel.startsWith('..')) return false;
  const top = rel.split(path.sep)[0];
  return FEATURES.includes(top) || rel === path.join('app', 'PlaceholderScreen.tsx');
}

test('the entry chunk and its static imports hold no screen module', withLimit(), async () => {
  const { build } = await import('vite');
  const outDir = mkdtempSync(path.join(os.tmpdir(), 'qv-chunks-'));
  const chunks = new Map();
  try {
    await build({
      root: webDir,
      logLevel: 'error',
      build: { outDir, emptyOutDir: true, manifest: true, sourcemap: false },
      plugins: [
        {
          name: 'record-chunks',
          generateBundle(_options, bundle) {
            for (const item of Object.values(bundle)) if (item.type === 'chunk') chunks.set(item.fileName, item);
          },
        },
      ],
    });
    const manifest = JSON.parse(readFileSync(path.join(outDir, '.vite', 'manifest.json'), 'utf8'));
    const entries = Object.values(manifest).filter((m) => m.isEntry);
    assert.equal(entries.length, 1);

    // The entry chunk and everything it loads before the page runs.
    const eager = new Set();
    const visit = (file) => {
      if (eager.has(file)) return;
      eager.add(file);
      for (const next of chunks.get(file)?.imports ?? []) visit(next);
    };
    visit(entries[0].file);
    const inEntry = [...eager].flatMap((file) => (chunks.get(file)?.moduleIds ?? []).filter(isScreen));
    assert.deepEqual(inEntry, []);

    // "Server Connection" opens without the shop server: it is in the entry, or in the very
    // chunk that holds the registry (which the shell loads once, after sign-in).
    const connectionScreen = path.join('src', 'app', 'connection', 'ServerConnectionScreen.tsx');
    const holds = (chunk, ending) => chunk.moduleIds.some((id) => id.endsWith(ending));
    const registryChunk = [...chunks.values()].find((c) => holds(c, path.join('src', 'app', 'registry.ts')));
    if (registryChunk) {
      const eagerIds = [...eager].flatMap((file) => chunks.get(file)?.moduleIds ?? []);
      assert.ok(
        eagerIds.some((id) => id.endsWith(connectionScreen)) || holds(registryChunk, connectionScreen),
        'the server connection screen comes with the registry',
      );
    }

    // When the registry is part of the page, the placeholder is a chunk of its own.
    const placeholder = manifest['src/app/PlaceholderScreen.tsx'];
    const registryLoaded = [...chunks.values()].some((c) => c.moduleIds.some((id) => id.endsWith(path.join('src', 'app', 'registry.ts'))));
    if (registryLoaded) {
      assert.ok(placeholder, 'the placeholder screen has its own chunk');
      assert.ok(!eager.has(placeholder.file));
    }
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
});
