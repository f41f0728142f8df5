// Writes each test's start and end to the file named by QV_TEST_PROGRESS as it happens, one
// line each, synchronously: when the test command's time bound stops Vitest, the file still
// tells what had finished and what was running (scripts/lib/progress.mjs reads it).
import { appendFileSync } from 'node:fs';
import path from 'node:path';
import type { Reporter, TestCase } from 'vitest/node';

const out = process.env.QV_TEST_PROGRESS;

function name(test: TestCase): string {
  return `${path.relative(process.cwd(), test.module.moduleId)}: ${test.fullName}`.replace(/[\t\n]/g, ' ');
}

function write(...fields: (string | number)[]) {
  if (out) appendFileSync(out, fields.join('\t') + '\n');
}

export default class ProgressReporter implements Reporter {
  onTestCaseReady(test: TestCase) {
    write('start', name(test));
  }

  onTestCaseResult(test: TestCase) {
    const state = test.result().state;
    const verdict = state === 'passed' ? 'pass' : state === 'failed' ? 'fail' : 'skip';
    write(verdict, name(test), Math.round(test.diagnostic()?.duration ?? 0));
  }
}
