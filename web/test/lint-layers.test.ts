import { ESLint } from 'eslint';
import path from 'node:path';

const eslint = new ESLint({ cwd: path.resolve(__dirname, '..') });

// Lints a text as if it stood at the given path below web/src; answers the messages of one rule.
async function lintWith(rule: string, relPath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.resolve(__dirname, '../src', relPath) });
  return result.messages.filter((m) => m.ruleId === rule).map((m) => m.message);
}

const lintAt = (relPath: string, code: string) => lintWith('qv/layers', relPath, code);

// Loading the TypeScript parser and the config takes seconds on a busy machine: do it once,
// outside the per-case time limit.
beforeAll(async () => {
  await lintWith('qv/layers', 'core/warm-up.ts', 'export const w = 1;\n');
}, 60_000);

describe('layer rule', () => {
  const cases: Array<[string, string, boolean]> = [
    ['sales/a.ts', "import { x } from '../inventory/b';", false],
    ['sales/a.ts', "export { x } from '../parties/b';", false],
    ['sales/a.ts', "const m = import('../hr/b'); void m;", false],
    ['core/a.ts', "import { x } from '../kit/b';", false],
    ['kit/a.ts', "import { x } from '../print/b';", false],
    ['print/a.ts', "import { x } from '../sales/b';", false],
    ['kit/a.ts', "import { x } from '../app/b';", false],
    ['sales/a.ts', "import { x } from '../core/b';", true],
    ['sales/a.ts', "import { x } from '../print/b';", true],
    ['sales/a.ts', "import { x } from './c/d';", true],
    ['print/a.ts', "import { x } from '../kit/b';", true],
    ['app/a.ts', "import { x } from '../sales/b';", true],
    ['main.tsx', "import { x } from './app/App';", true],
    ['core/a.ts', "import axios from 'axios';", true],
    ['kit/a.ts', "import { x } from '../core/http';", true],
    ['kit/a.ts', "import { x } from '.';", true],
    ['sales/a.ts', "import { x } from '../kit';", true],
    ['core/a.ts', "import { x } from '../kit';", false],
    ['kit/a.ts', "import { x } from '../sales';", false],
    ['kit/a.ts', "import { x } from '../main';", false],
    ['sales/a.ts', "import { x } from '../app/App';", false],
    ['app/a.ts', "import { x } from '../kit';", true],
  ];
  it.each(cases)('%s: %s', async (file, code, allowed) => {
    const messages = await lintAt(file, code + '\nexport const y = 1;\n');
    if (allowed) expect(messages).toEqual([]);
    else expect(messages.length).toBe(1);
  });

  it('names both features when one imports another', async () => {
    const [msg] = await lintAt('sales/a.ts', "import { x } from '../inventory/b';\nexport const y = x;\n");
    expect(msg).toContain("'sales'");
    expect(msg).toContain("'inventory'");
  });
});

describe('storage and HTTP boundaries', () => {
  const cases: Array<[string, string, string, boolean]> = [
    ['no-restricted-globals', 'sales/a.ts', "export const t = localStorage.getItem('qv.token');", false],
    ['no-restricted-globals', 'kit/a.ts', "export const t = sessionStorage.getItem('x');", false],
    ['no-restricted-properties', 'core/http/a.ts', "export const t = window.localStorage.getItem('qv.token');", false],
    ['no-restricted-globals', 'core/storage.ts', "export const t = localStorage.getItem('qv.token');", true],
    ['no-restricted-globals', 'sales/a.test.ts', "export const t = localStorage.getItem('qv.token');", true],
    ['no-restricted-imports', 'kit/a.ts', "import axios from 'axios';\nexport const a = axios;", false],
    ['no-restricted-imports', 'sales/a.ts', "import { isAxiosError } from 'axios';\nexport const a = isAxiosError;", false],
    ['no-restricted-imports', 'core/http/a.ts', "import axios from 'axios';\nexport const a = axios;", true],
  ];
  it.each(cases)('%s at %s: %s', async (rule, file, code, allowed) => {
    const messages = await lintWith(rule, file, code + '\n');
    if (allowed) expect(messages).toEqual([]);
    else expect(messages.length).toBe(1);
  });
});
