import { describe, expect, it } from 'vitest';
import {
  BILL_FORMAT_DEFAULTS,
  billPageCss,
  fileToDataUrl,
  isSafePageCss,
  resolveBillFormat,
  safeAccent,
  safeImageUrl,
  scaledImageSize,
  templatePageCss,
} from './bill-format';

describe('resolveBillFormat', () => {
  it('overlays the stored keys on the defaults', () => {
    expect(resolveBillFormat({})).toEqual(BILL_FORMAT_DEFAULTS);
    expect(resolveBillFormat({ bill_format: 'junk' })).toEqual(BILL_FORMAT_DEFAULTS);
    const resolved = resolveBillFormat({ bill_format: { theme: 'branded', min_rows: 0, show_logo: false, extra: 1 }, invoice_layout: 'a4' });
    expect(resolved).toEqual({ ...BILL_FORMAT_DEFAULTS, theme: 'branded', min_rows: 0, show_logo: false });
  });

  it('turns an unknown theme and page into the chemist bill on half A4', () => {
    const resolved = resolveBillFormat({ bill_format: { theme: 'fancy', page: 'a6' } });
    expect([resolved.theme, resolved.page]).toEqual(['modern', 'a4_half']);
  });
});

describe('page size of a bill', () => {
  it.each([
    [{ theme: 'modern', page: 'a4_half' }, null, 'A4 portrait'],
    [{ theme: 'branded', page: 'dot_matrix_10x6' }, null, '254mm 152mm'],
    [{ theme: 'custom', page: 'a5_landscape' }, null, 'A5 landscape'],
    [{ theme: 'custom', page: 'a4_half' }, { page_css: '', page_width_mm: 50, page_height_mm: 25 }, '50mm 25mm'],
    [{ theme: 'custom', page: 'a4_half' }, { page_css: 'A5 portrait', page_width_mm: 140, page_height_mm: 202 }, 'A5 portrait'],
    [{ theme: 'custom', page: 'a4_half' }, { page_css: 'A4; } body{display:none} {', page_width_mm: 202, page_height_mm: 140 }, '202mm 140mm'],
    [{ theme: 'custom', page: 'a4_half' }, { page_css: '80mm 210mm', page_width_mm: 72, page_height_mm: 200 }, '80mm 210mm'],
    [{ theme: 'custom', page: 'a4_half' }, { page_css: null, page_width_mm: '1e9', page_height_mm: -4 }, '202mm 140mm'],
  ] as const)('%j with %j is %s', (format, template, css) => {
    expect(billPageCss(format, template)).toBe(css);
  });

  it.each([
    ['A4', true],
    ['a5 landscape', true],
    ['Letter portrait', true],
    ['legal', true],
    ['254mm 152mm', true],
    ['50.5mm 25mm', true],
    ['A4;', false],
    ['A4 } body { display: none', false],
    ['A4  landscape', false],
    ['10cm 5cm', false],
    ['50mm', false],
    ['auto', false],
    ['', false],
  ])('page size %j is taken as it is: %s', (css, safe) => {
    expect(isSafePageCss(css)).toBe(safe);
    if (!safe) expect(templatePageCss({ page_css: css, page_width_mm: 60, page_height_mm: 40 })).toBe('60mm 40mm');
  });
});

describe('image and colour checks', () => {
  it.each([
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['data:image/jpeg;base64,/9j/4AAQ', true],
    ['data:image/webp;base64,UklGRg==', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', false],
    ['data:image/gif;base64,R0lGOD==', false],
    ['data:image/png;base64,', false],
    ['data:image/png;base64,abc', false],
    ['data:image/png;base64,iVBO") ; background:url(x', false],
    ['https://example.com/logo.png', false],
    ['javascript:alert(1)', false],
    [' data:image/png;base64,iVBORw0KGgo=', false],
  ])('image %s is used: %s', (src, used) => {
    expect(safeImageUrl(src)).toBe(used ? src : null);
  });

  it.each([
    ['#1d6f42', '#1d6f42'],
    ['#AA0033', '#AA0033'],
    ['', '#1d6f42'],
    ['red', '#1d6f42'],
    ['#fff', '#1d6f42'],
    ['#123456; background: url(x)', '#1d6f42'],
    [null, '#1d6f42'],
  ])('accent %j prints as %s', (accent, printed) => {
    expect(safeAccent(accent)).toBe(printed);
  });
});

describe('logo upload', () => {
  it('refuses a file that is not an image', async () => {
    await expect(fileToDataUrl(new Blob(['x'], { type: 'text/plain' }), 600)).rejects.toThrow('Not an image');
  });

  it.each([
    [1200, 800, 600, { width: 600, height: 400 }],
    [300, 900, 600, { width: 200, height: 600 }],
    [400, 200, 600, { width: 400, height: 200 }],
    [1001, 333, 600, { width: 600, height: 200 }],
  ])('%d × %d within %d px is %j', (w, h, max, size) => {
    expect(scaledImageSize(w, h, max)).toEqual(size);
  });
});
