// Test-only page of the labels benchmark (bench/labels.mjs): the label sheet of a server's
// laid-out labels drawn in full, every page. Each mount answers its time in milliseconds up to
// React's commit and up to the next paint. Never built into dist-web.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { LabelSheet } from '../../../src/print/labels/LabelSheet';
import type { LabelSheetData } from '../../../src/print/labels/label-types';

let root: Root | null = null;
let host: HTMLElement | null = null;

function painted(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

function unmount() {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

const bench = {
  /** Draws every page of the sheet; answers {script, paint, cells} (the labels drawn). */
  async mount(sheet: LabelSheetData): Promise<{ script: number; paint: number; cells: number }> {
    unmount();
    await painted();
    host = document.createElement('div');
    document.getElementById('root')!.appendChild(host);
    const r = createRoot(host);
    root = r;
    const t0 = performance.now();
    flushSync(() => r.render(<LabelSheet labels={sheet.labels} config={sheet.template.config} skip={sheet.skip} />));
    const script = performance.now() - t0;
    void document.body.offsetHeight;
    await painted();
    const paint = performance.now() - t0;
    return { script, paint, cells: host.querySelectorAll('.label-cell').length };
  },
};

declare global {
  interface Window {
    labelBench: typeof bench;
  }
}
window.labelBench = bench;
