// Captures what the page hands to the print dialog and renders it to a PDF: `window.print` is
// wrapped to snapshot the print area, the page's style rules and the last `@page` rule; the
// snapshot is then laid out on a page of its own and printed by Chromium with the CSS page
// size, and read back with poppler's pdftotext and pdfinfo.
// The functions handed to addInitScript run in the page.
/* global window, document */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bound } from './support.mjs';

/** Wraps `window.print` on every load of the page; snapshots collect in `window.__qvPrints`. */
export async function capturePrints(page) {
  await page.addInitScript(() => {
    window.__qvPrints = [];
    window.print = () => {
      const css = Array.from(document.styleSheets)
        .map((sheet) => {
          try {
            return Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
          } catch {
            return '';
          }
        })
        .join('\n');
      const pageRules = css.match(/@page\s*\{[^}]*\}/g) ?? [];
      window.__qvPrints.push({
        html: document.getElementById('print-root')?.innerHTML ?? '',
        text: document.getElementById('print-root')?.textContent ?? '',
        css,
        pageRule: pageRules.at(-1) ?? '',
      });
      window.dispatchEvent(new Event('afterprint'));
    };
  });
}

/** Waits for the n-th print (1-based) of the page and answers its snapshot. */
export async function nthPrint(page, n) {
  await page.waitForFunction((count) => window.__qvPrints.length >= count, n, { timeout: bound(60_000) });
  return page.evaluate((index) => window.__qvPrints[index], n - 1);
}

/**
 * Renders a snapshot to PDF: {text (pdftotext -layout), info (pdfinfo), widthPt, heightPt}, and
 * `read`, what `read(file)` answers of the PDF file before it is removed (when given).
 */
export async function renderPdf(context, snapshot, read) {
  const page = await context.newPage();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-pdf-'));
  try {
    await page.setContent(
      '<!doctype html><html><head><meta charset="utf-8">' +
        `<style>${snapshot.css}</style></head>` +
        `<body class="printing"><div id="print-root">${snapshot.html}</div></body></html>`,
    );
    const file = path.join(dir, 'print.pdf');
    writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    const size = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
    return { text, info, widthPt: Number(size?.[1]), heightPt: Number(size?.[2]), read: read?.(file) };
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Millimetres to PDF points. */
export const mmToPt = (mm) => (mm * 72) / 25.4;
