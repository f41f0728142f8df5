import { render, screen } from '@testing-library/react';
import { Signed } from '../../test/signed-in';
import { describe, expect, it } from 'vitest';
import { BILL_FORMAT_DEFAULTS, billPage, billPageCss, SAMPLE_BILL, type BillFormatSettings } from './bill-format';
import { BillLayout, payModeText, salesInvoiceDisc } from './BillLayout';
import { BillPreview } from './BillPreview';
import { newLabelTemplate } from './print-template';
import type { PrintDoc } from './print-doc';

const company = {
  name: 'Demo Pharmacy',
  address: '12 Market Road',
  city: 'Pune',
  phone: '020 4000 1234',
  gstin: '27AAAAA0000A1Z5',
  drug_licence_no: 'DL-1',
  settings: { invoice_footer: 'Open 24 hours\n<script>x</script>' },
};

function draw(format: Partial<BillFormatSettings>, doc: Partial<PrintDoc> = {}) {
  return render(
    <BillLayout doc={{ ...SAMPLE_BILL, ...doc }} company={company} branch={null} format={{ ...BILL_FORMAT_DEFAULTS, ...format }} />,
  ).container;
}

const lines = (n: number) => SAMPLE_BILL.lines.slice(0, 3).concat(SAMPLE_BILL.lines).slice(0, n);

describe('filler rows', () => {
  it.each([
    ['samarth_classic', 3, 8, 5],
    ['samarth_classic', 10, 8, 0],
    ['sales_invoice', 3, 8, 5],
    ['sales_invoice', 3, 0, 0],
    ['dot_matrix', 3, 8, 0],
    ['branded', 3, 8, 0],
  ] as const)('%s with %d lines and min_rows %d adds %d', (theme, count, minRows, fillers) => {
    const container = draw({ theme, min_rows: minRows }, { lines: Array.from({ length: count }, () => SAMPLE_BILL.lines[0]) });
    expect(container.querySelectorAll('.filler-row')).toHaveLength(fillers);
  });

  it('fills the chemist bill to 8 lines on A5 and 18 on A4', () => {
    expect(draw({ theme: 'modern', page: 'a5_landscape' }, { lines: lines(3) }).querySelectorAll('.filler-row')).toHaveLength(5);
    expect(draw({ theme: 'modern', page: 'a4_full' }, { lines: lines(3) }).querySelectorAll('.filler-row')).toHaveLength(15);
  });
});

describe('theme texts', () => {
  it.each([
    [100, 90, 5, '15.00%'],
    [100, 100, 5, '5%'],
    [100, 100, 0, ''],
    [0, 10, 0, ''],
  ])('sales invoice Disc of MRP %d, rate %d, line discount %d is %j', (mrp, rate, discount, text) => {
    expect(salesInvoiceDisc({ mrp, rate, discount_percent: discount })).toBe(text);
  });

  it('shows the sales invoice discount in its column', () => {
    const line = { ...SAMPLE_BILL.lines[0], mrp: 100, rate: 90, discount_percent: 5 };
    expect(draw({ theme: 'sales_invoice' }, { lines: [line] }).textContent).toContain('15.00%');
  });

  it.each([
    [[], 120, 'Credit'],
    [[], 0, 'Cash'],
    [[{ mode: 'cash', amount: 10, reference: null }, { mode: 'upi', amount: 5, reference: 'r' }], 0, 'Cash + Upi'],
  ])('the chemist bill pay mode of %j with balance %d is %s', (payments, balance, mode) => {
    expect(payModeText({ ...SAMPLE_BILL, payments, balance })).toBe(mode);
    expect(draw({ theme: 'modern' }, { payments, balance }).textContent).toContain(`Pay Mode : ${mode}`);
  });

  it('falls back to the default accent and signature on the branded bill', () => {
    const fallback = draw({ theme: 'branded', accent: '', signature_label: '' });
    expect(fallback.querySelector('.bill-branded')?.getAttribute('data-accent')).toBe('#1d6f42');
    expect(fallback.textContent).toContain('Pharmacist Sign.');
    const unsafe = draw({ theme: 'branded', accent: 'red;background:url(//x)', signature_label: 'Chemist' });
    expect(unsafe.querySelector('.bill-branded')?.getAttribute('data-accent')).toBe('#1d6f42');
    expect(unsafe.textContent).toContain('Chemist');
    const own = draw({ theme: 'branded', accent: '#aa0033' });
    expect(own.querySelector('.bill-branded')?.getAttribute('data-accent')).toBe('#aa0033');
  });

  it('shows the logo only as an image data URL', () => {
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    expect(draw({ theme: 'branded', logo: png }).querySelector('img')?.getAttribute('src')).toBe(png);
    expect(draw({ theme: 'branded', logo: 'https://example.com/l.png', show_watermark: true }).querySelector('img')).toBeNull();
  });

  it('prints the footer text as text with its line breaks', () => {
    const footer = Array.from(draw({ theme: 'modern' }).querySelectorAll('div')).filter((d) => d.textContent?.startsWith('Open 24 hours')).at(-1);
    expect(footer?.style.whiteSpace).toBe('pre-line');
    expect(footer?.textContent).toBe('Open 24 hours\n<script>x</script>');
  });

  it('prints neither GSTIN nor tax line on a normal dot-matrix bill', () => {
    const gst = draw({ theme: 'dot_matrix', show_tax_line: true }).textContent;
    expect(gst).toContain('GSTIN : 27AAAAA0000A1Z5');
    expect(gst).toContain('Txbl');
    const normal = draw({ theme: 'dot_matrix', show_tax_line: true }, { gst_bill: false }).textContent;
    expect(normal).not.toContain('GSTIN');
    expect(normal).not.toContain('Txbl');
  });
});

describe('theme dispatch and pages', () => {
  it.each([
    ['custom', '.bill-boxed'],
    ['fancy', '.bill-boxed'],
    ['samarth_classic', '.bill-boxed'],
    ['modern', '.bill-modern'],
    ['dot_matrix', '.bill-dot-matrix'],
    ['branded', '.bill-branded'],
    ['sales_invoice', '.bill-sales-invoice'],
  ])('theme %s without a template draws %s', (theme, selector) => {
    expect(draw({ theme: theme as BillFormatSettings['theme'] }).querySelector(selector)).not.toBeNull();
  });

  it('prints the dot-matrix page at 254 × 152 mm around a 246 × 144 mm box', () => {
    const format = { ...BILL_FORMAT_DEFAULTS, theme: 'samarth_classic' as const, page: 'dot_matrix_10x6' as const };
    expect(billPageCss(format)).toBe('254mm 152mm');
    expect(billPage(format.page)).toMatchObject({ w: 246, h: 144 });
    const box = draw(format).querySelector<HTMLElement>('.bill-boxed');
    expect([box?.style.width, box?.style.minHeight]).toEqual(['246mm', '144mm']);
  });
});

describe('BillPreview', () => {
  it.each([
    ['the page box', { theme: 'samarth_classic', page: 'a5_portrait' }, null, 560, 808],
    ['the template page', { theme: 'custom', page: 'a4_half' }, newLabelTemplate(50, 25), 500, 250],
  ] as const)('scales %s to the width', async (_name, format, template, width, height) => {
    render(
      <Signed permissions={[]}>
        <div data-testid="preview">
          <BillPreview format={{ ...BILL_FORMAT_DEFAULTS, ...format }} template={template} width={width} kind="normal" />
        </div>
      </Signed>,
    );
    const frame = (await screen.findByTestId('preview')).querySelector<HTMLElement>('.bill-preview');
    expect(frame?.style.width).toBe(`${width}px`);
    expect(parseFloat(frame?.style.height ?? '0')).toBeCloseTo(height, 0);
    expect(frame?.textContent).not.toContain('GSTIN');
  });
});
