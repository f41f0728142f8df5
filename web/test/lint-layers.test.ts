import { ESLint } from 'eslint';
import path from 'node:path';

// Lints a text as if it stood at the given path below web/src.
async function lintAt(relPath: string, code: string): Promise<string[]> {
  const eslint = new ESLint({ cwd: path.resolve(__dirname, '..') });
  const [result] = await eslint.lintText(code, { filePath: path.resolve(__dirname, '../src', relPath) });
  return result.messages.filter((m) => m.ruleId === 'qv/layers').map((m) => m.message);
}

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
