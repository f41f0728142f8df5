import { afterEach } from 'vitest';
import { bound } from '../../tests/bounds.mjs';

// The page's matchers and rendering library, for files that have a page (see vite.config.ts).
if (typeof document !== 'undefined') {
  await import('@testing-library/jest-dom/vitest');
  const { cleanup, configure } = await import('@testing-library/react');
  // findBy and waitFor wait for a condition; on a busy or small machine it may take more than a
  // second (the bound stretches with the machine, as the browser paths' do).
  configure({ asyncUtilTimeout: bound(10_000) });
  afterEach(() => cleanup());
}
