// How documents made on the page leave it: a file download, the clipboard, and HTML printing
// through the print area (or, inside the Android app, its print plugin).
import type { ReactElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { androidBridge } from '../../core/bridge';

export { saveBlob } from '../../core/download';

/** Copies text to the clipboard; falls back to a hidden text area when the clipboard refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    /* refused (no permission, not a secure context): try the old way */
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  area.style.left = '-9999px';
  document.body.appendChild(area);
  try {
    area.focus();
    area.select();
    return typeof document.execCommand === 'function' && document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** The Android wrapper's print plugin, as the page uses it. */
export interface AndroidPrintPlugin {
  print(options: { html: string; jobName: string; baseUrl: string; landscape: boolean }): Promise<unknown> | unknown;
}

export interface PrintOptions {
  /** A CSS page size such as "A5 landscape"; without it the page's default applies. */
  pageSize?: string;
  margin?: string;
  title?: string;
}

function androidPrinter(): AndroidPrintPlugin | null {
  const plugin = androidBridge()?.plugins?.RUZudev as AndroidPrintPlugin | undefined;
  return plugin && typeof plugin.print === 'function' ? plugin : null;
}

function pageStyles(): string {
  const parts: string[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      parts.push(Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n'));
    } catch {
      /* a sheet of another origin cannot be read; it is left out */
    }
  }
  return parts.join('\n');
}

function standaloneDocument(body: string, pageRule: string): string {
  return (
    '<!doctype html><html><head><meta charset="UTF-8" />' +
    '<meta name="viewport" content="width=device-width, initial-scale=1.0" />' +
    `<style>${pageStyles()}\n${pageRule}\nbody{margin:0;background:#fff;color:#000;}</style>` +
    `</head><body class="printing"><div id="print-root">${body}</div></body></html>`
  );
}

const AUTO_HEIGHT = /^\s*(\d+(?:\.\d+)?)mm\s+auto\s*$/i;
const PX_PER_MM = 96 / 25.4;

/**
 * A page size the browser accepts. A roll of paper is asked for as "{width}mm auto", which
 * is not a CSS page size (the browser would drop the rule and print on its default sheet):
 * the height is measured from the rendered content, margins included.
 */
export function concretePageSize(size: string, area: HTMLElement, content: HTMLElement, margin: string): string {
  const auto = AUTO_HEIGHT.exec(size);
  if (!auto) return size;
  const saved = area.getAttribute('style');
  area.setAttribute('style', 'display:block;position:absolute;left:-10000px;top:0;visibility:hidden');
  const heightPx = content.scrollHeight || content.getBoundingClientRect().height;
  if (saved === null) area.removeAttribute('style');
  else area.setAttribute('style', saved);
  const marginMm = /^\s*(\d+(?:\.\d+)?)mm\s*$/.exec(margin);
  const heightMm = Math.ceil(heightPx / PX_PER_MM + 2 * (marginMm ? Number(marginMm[1]) : 0)) + 2;
  // Nothing measurable (a page without layout): a long strip, cut by the printer.
  return `${auto[1]}mm ${heightPx > 0 ? heightMm : 1000}mm`;
}

/** Prints a React element through the print area; a page without one prints nothing. */
export function printHtml(element: ReactElement, options: PrintOptions = {}): void {
  const area = document.getElementById('print-root');
  if (!area) return;
  const holder = document.createElement('div');
  area.appendChild(holder);
  const root: Root = createRoot(holder);
  flushSync(() => root.render(element));
  const margin = options.margin ?? '4mm';
  const size = options.pageSize ? concretePageSize(options.pageSize, area, holder, margin) : '';
  const pageRule = size ? `@media print { @page { size: ${size}; margin: ${margin}; } }` : '';
  const cleanUp = () => {
    root.unmount();
    holder.remove();
  };

  const plugin = androidPrinter();
  if (plugin) {
    setTimeout(async () => {
      try {
        await plugin.print({
          html: standaloneDocument(holder.innerHTML, pageRule),
          jobName: options.title || document.title,
          baseUrl: window.location.href,
          landscape: /landscape/i.test(options.pageSize ?? ''),
        });
      } catch (error) {
        window.alert(`Printing is not available on this phone: ${error instanceof Error ? error.message : String(error)}`);
      } finally {
        cleanUp();
      }
    }, 250);
    return;
  }

  const style = document.createElement('style');
  style.textContent = pageRule;
  if (pageRule) document.head.appendChild(style);
  document.body.classList.add('printing');
  setTimeout(() => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      window.removeEventListener('afterprint', finish);
      document.body.classList.remove('printing');
      style.remove();
      cleanUp();
    };
    window.addEventListener('afterprint', finish);
    try {
      window.print();
    } finally {
      setTimeout(finish, 1500);
    }
  }, 50);
}
