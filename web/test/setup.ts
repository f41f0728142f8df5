import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { bound } from '../../tests/bounds.mjs';

// findBy and waitFor wait for a condition; on a busy or small machine it may take more than a
// second (the bound stretches with the machine, as the browser paths' do).
configure({ asyncUtilTimeout: bound(10_000) });

afterEach(() => cleanup());
