import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import layers from './eslint-rules/layers.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const STORAGE_MESSAGE = 'Use the guarded qv. storage functions of core/storage.';

export default tseslint.config(
  { ignores: ['node_modules/**', '../dist-web/**', 'dist/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks, qv: { rules: { layers } } },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      'qv/layers': ['error', { srcDir: path.join(here, 'src') }],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Device storage only through the guarded helpers of core/storage.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/core/storage.ts', 'src/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'localStorage', message: STORAGE_MESSAGE },
        { name: 'sessionStorage', message: STORAGE_MESSAGE },
      ],
      'no-restricted-properties': [
        'error',
        ...['window', 'globalThis', 'self'].flatMap((object) => [
          { object, property: 'localStorage', message: STORAGE_MESSAGE },
          { object, property: 'sessionStorage', message: STORAGE_MESSAGE },
        ]),
      ],
    },
  },
  {
    // The Shop Server only through the one client of core/http.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/core/http/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [{ name: 'axios', message: 'Reach the Shop Server through apiClient of core/http.' }],
          patterns: [{ group: ['axios/*'], message: 'Reach the Shop Server through apiClient of core/http.' }],
        },
      ],
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Browser paths hand functions to page.evaluate: they run in the page.
    files: ['e2e/**/*.test.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['e2e/harness/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
);
