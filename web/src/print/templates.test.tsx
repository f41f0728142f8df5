import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BILL_FORMAT_DEFAULTS, SAMPLE_BILL } from './bill-format';
import type { PrintDoc } from './print-doc';
import { shopBlock } from './print-helpers';
import {
  fieldValue,
  fitColumns,
  itemTableRows,
  newBillTemplate,
  newElementId,
  newLabelTemplate,
  SAMPLE_LABEL,
  type PrintTemplate,
  type TemplateContext,
  type TemplateElement,
} from './print-template';
import { TemplatePage } from './TemplatePage';

const shop = shopBlock({ name: 'Demo Pharmacy', gstin: '27AAAAA0000A1Z5', drug_licence_no: 'DL-1' }, null, null);

function ctx(doc: Partial<PrintDoc> = {}, extra: Partial<TemplateContext> = {}): TemplateContext {
  return { doc: { ...SAMPLE_BILL, ...doc }, shop, fmt: { ...BILL_FORMAT_DEFAULTS }, ...extra };
}

function page(elements: Array<Omit<TemplateElement, 'id'>>, context = ctx()) {
  const template: PrintTemplate = {
    ...newBillTemplate(),
    elements: elements.map((e, i) => ({ ...e, id: `t${i}` })),
  };
  return render(<TemplatePage template={template} ctx={context} showBackground={false} />).container;
}

function manyLines(n: number): PrintDoc['lines'] {
  return Array.from({ length: n }, (_, i) => ({ ...SAMPLE_BILL.lines[0], name: `Line ${i + 1}` }));
}

afterEach(() => vi.restoreAllMocks());

describe('fitColumns and item rows', () => {
  it.each([
    [65, [10.0, 55.0]],
    [100, [15.4, 84.6]],
  ])('qty and name fitted to %d mm', (width, widths) => {
    expect(fitColumns(['qty', 'name'], width).map((c) => c.width)).toEqual(widths);
  });

  it('keeps the catalogue labels and skips unknown keys', () => {
    expect(fitColumns(['amount', 'nope'], 20)).toEqual([{ key: 'amount', label: 'AMOUNT', width: 20, align: 'right' }]);
  });

  it.each([
    [40, 4.2, true, undefined, 8],
    [42, 4.2, true, undefined, 9],
    [8.4, 4.2, false, undefined, 2],
    [2, 4.2, true, undefined, 1],
    [40, 4.2, true, 3, 3],
  ])('a %d mm table of %d mm rows (heading %s, max %s) shows %d lines', (h, r, header, max, rows) => {
    expect(itemTableRows(h, r, header, max)).toBe(rows);
  });

  it('prints only the lines that fit and warns about the rest', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const columns = fitColumns(['qty', 'name'], 100);
    for (const [height, shown] of [
      [40, 8],
      [42, 9],
    ]) {
      const container = page([{ type: 'items', x: 0, y: 0, w: 100, h: height, props: { columns, rowHeight: 4.2 } }], ctx({ lines: manyLines(12) }));
      expect(container.querySelectorAll('tbody tr')).toHaveLength(shown);
    }
    expect(warn).toHaveBeenCalled();
  });
});

describe('a normal bill', () => {
  const normal = ctx({ gst_bill: false });

  it.each(['shop.gstin', 'tax.line'])('prints no %s', (key) => {
    expect(fieldValue(key, ctx())).not.toBe('');
    expect(fieldValue(key, normal)).toBe('');
  });

  it('drops the GST and HSN columns, the GST summary, and Taxable and GST from the totals', () => {
    const columns = fitColumns(['name', 'hsn', 'gst', 'amount'], 100);
    const elements: Array<Omit<TemplateElement, 'id'>> = [
      { type: 'items', x: 0, y: 0, w: 100, h: 40, props: { columns } },
      { type: 'gst_summary', x: 0, y: 40, w: 100, h: 20, props: {} },
      { type: 'totals', x: 0, y: 60, w: 50, h: 20, props: { rows: ['gross', 'taxable', 'gst', 'net'] } },
    ];
    const gst = page(elements);
    expect(Array.from(gst.querySelectorAll('[data-el="items"] th'), (th) => th.textContent)).toEqual([
      'PRODUCT DESCRIPTION',
      'HSN',
      'GST%',
      'AMOUNT',
    ]);
    expect(gst.querySelector('[data-el="gst_summary"]')).not.toBeNull();
    expect(gst.querySelector('[data-el="totals"]')?.textContent).toContain('Taxable');

    const plain = page(elements, normal);
    expect(Array.from(plain.querySelectorAll('[data-el="items"] th'), (th) => th.textContent)).toEqual(['PRODUCT DESCRIPTION', 'AMOUNT']);
    expect(plain.querySelector('[data-el="gst_summary"]')).toBeNull();
    const totals = plain.querySelector('[data-el="totals"]')?.textContent ?? '';
    expect(totals).not.toContain('Taxable');
    expect(totals).not.toContain('GST');
    expect(totals).toContain('Net Amount');
  });
});

describe('elements', () => {
  it('draws a value that EAN-13 refuses as Code 128', () => {
    const container = page([{ type: 'barcode', x: 0, y: 0, w: 30, h: 10, props: { text: 'B0001A7', symbology: 'ean13' } }]);
    expect(container.querySelector('svg')?.getAttribute('data-format')).toBe('CODE128');
    const ean = page([{ type: 'barcode', x: 0, y: 0, w: 30, h: 10, props: { text: '8901234567890', symbology: 'ean13' } }]);
    expect(ean.querySelector('svg')?.getAttribute('data-format')).toBe('EAN13');
  });

  it('draws a QR code of the value', () => {
    const container = page([{ type: 'qr', x: 0, y: 0, w: 20, h: 20, props: { text: 'SALE-1' } }]);
    expect(container.querySelector('svg')?.getAttribute('viewBox')).toMatch(/^0 0 \d+ \d+$/);
    expect(container.querySelector('path')?.getAttribute('d')).toContain('h1.02');
  });

  it.each([
    ['an empty prefixed field prints nothing', { field: 'label.mrp', prefix: 'MRP ₹' }, ctx({}, { label: { ...SAMPLE_LABEL, mrp: null } }), ''],
    ['a filled one gets its prefix', { field: 'label.mrp', prefix: 'MRP ₹' }, ctx({}, { label: SAMPLE_LABEL }), 'MRP ₹32.50'],
    ['an unknown key prints nothing', { field: 'bill.nope' }, ctx(), ''],
    ['an unknown key shows itself in a preview', { field: 'bill.nope' }, ctx({}, { sample: true }), '{bill.nope}'],
    ['text stays text', { text: '<img src=x onerror=alert(1)>' }, ctx(), '<img src=x onerror=alert(1)>'],
  ])('%s', (_name, props, context, text) => {
    const container = page([{ type: 'text' in props ? 'text' : 'field', x: 0, y: 0, w: 40, h: 5, props }], context);
    expect(container.querySelector('[data-type] div')?.textContent).toBe(text);
    expect(container.querySelector('[data-type] img')).toBeNull();
  });

  it.each([
    [60, 0.3, 'horizontal'],
    [0.3, 40, 'vertical'],
  ])('a %d × %d mm line is %s', (w, h, way) => {
    expect(page([{ type: 'line', x: 0, y: 0, w, h, props: {} }]).querySelector('[data-line]')?.getAttribute('data-line')).toBe(way);
  });

  it('shows only data-URL images and the logo', () => {
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    const context = ctx({}, { fmt: { ...BILL_FORMAT_DEFAULTS, logo: png } });
    const srcs = (src: string) => page([{ type: 'image', x: 0, y: 0, w: 10, h: 10, props: { src } }], context).querySelector('img')?.getAttribute('src');
    expect(srcs('logo')).toBe(png);
    expect(srcs(png)).toBe(png);
    expect(srcs('https://example.com/x.png')).toBeUndefined();
  });
});

describe('starting templates and ids', () => {
  it('lays the bill template out on its page', () => {
    const t = newBillTemplate();
    expect([t.kind, t.page_width_mm, t.page_height_mm, t.page_css, t.is_default]).toEqual(['bill', 202, 140, 'A4 portrait', false]);
    const items = t.elements.find((e) => e.type === 'items');
    expect(items).toMatchObject({ x: 4, y: 34, w: 194, h: 79 });
    const widths = (items?.props.columns as Array<{ width: number }>).reduce((s, c) => s + c.width, 0);
    expect(widths).toBeCloseTo(194, 0);
    expect(new Set(t.elements.map((e) => e.id)).size).toBe(t.elements.length);
  });

  it('gives the label template its own page size', () => {
    const t = newLabelTemplate(38, 25);
    expect([t.kind, t.page_css, t.name]).toEqual(['label', '38mm 25mm', 'My label']);
    expect(t.elements.at(-1)).toMatchObject({ type: 'barcode', props: { field: 'label.barcode', symbology: 'code128' } });
  });

  it('makes ids from the time and a rising counter', () => {
    vi.spyOn(Date, 'now').mockReturnValue(36 ** 3);
    const a = newElementId();
    const b = newElementId();
    expect(a).toMatch(/^e1000[0-9a-z]+$/);
    expect(parseInt(b.slice(5), 36)).toBe(parseInt(a.slice(5), 36) + 1);
  });
});
