// The built page's first load stays under its budget: the scripts the host document loads
// before any lazy import (its module entry, the preloaded modules and their static imports)
// hold at most 150,000 bytes after gzip, so that a later import cannot quietly pull the
// shell, the outbox or a screen back into the sign-in page. Read from dist-web (QV_WEB_ROOT).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { webRoot, withLimit } from './support.mjs';

const BUDGET_GZIP = 150_000;

/** The document's scripts and module preloads, as paths inside the build. */
function documentScripts(html) {
  const found = [];
  for (const match of html.matchAll(/<script[^>]*\ssrc="([^"]+)"|<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)) {
    found.push(path.posix.normalize(match[1] ?? match[2]).replace(/^\.\//, ''));
  }
  return found;
}

/** Static imports of a built chunk ("import … from"./x.js"", "import"./x.js""); lazy import() calls are not followed. */
function staticImports(code, file) {
  const dir = path.posix.dirname(file);
  return [...code.matchAll(/(?:\bfrom|\bimport)\s*["']([^"']+\.js)["']/g)].map((m) => path.posix.join(dir, m[1]));
}

test('the scripts of the first load stay under 150,000 bytes of gzip', withLimit(), () => {
  const html = readFileSync(path.join(webRoot, 'index.html'), 'utf8');
  const eager = new Map();
  const visit = (file) => {
    if (eager.has(file)) return;
    const code = readFileSync(path.join(webRoot, file));
    eager.set(file, gzipSync(code, { level: 9 }).length);
    for (const next of staticImports(code.toString('utf8'), file)) visit(next);
  };
  const roots = documentScripts(html);
  assert.ok(roots.some((file) => file.endsWith('.js')), 'the document loads a script');
  for (const file of roots) if (file.endsWith('.js')) visit(file);
  const total = [...eager.values()].reduce((sum, n) => sum + n, 0);
  assert.ok(
    total <= BUDGET_GZIP,
    `first load ${total} B gzip > ${BUDGET_GZIP} B: ${[...eager].map(([file, n]) => `${file} ${n}`).join(', ')}`,
  );
});
