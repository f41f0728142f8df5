import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { bound } from '../tests/bounds.mjs';

export default defineConfig({
  plugins: [react()],
  // Relative asset addresses: the same build is served by the Shop Server and embedded in the host.
  base: './',
  build: {
    outDir: '../dist-web',
    emptyOutDir: true,
    sourcemap: false,
  },
  server: { port: 5173 },
  test: {
    globals: true,
    setupFiles: ['./test/setup.ts'],
    // The test command runs every suite side by side on small machines: a test waits for
    // conditions, never for a time, so the limits only stop a test that hangs (and grow on a
    // machine with fewer cores, see tests/bounds.mjs).
    testTimeout: bound(30_000),
    hookTimeout: bound(30_000),
    // Setting up a page (jsdom) costs more than most rule tests themselves: component tests
    // (.test.tsx) get one, rule tests (.test.ts) run in plain Node unless their first line asks
    // for the page (`// @vitest-environment jsdom`).
    projects: [
      { extends: true, test: { name: 'dom', environment: 'jsdom', include: ['{src,test}/**/*.test.tsx'] } },
      { extends: true, test: { name: 'rules', environment: 'node', include: ['{src,test}/**/*.test.ts'] } },
    ],
  },
});
