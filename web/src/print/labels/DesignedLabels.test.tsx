// Labels printed on a Label Designer layout: one page per label copy with that label's values.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BILL_FORMAT_DEFAULTS, SAMPLE_BILL } from '../bill-format';
import { shopBlock } from '../print-helpers';
import { newLabelTemplate } from '../print-template';
import { DesignedLabels, labelCopies } from './DesignedLabels';
import type { LabelEntry } from './label-types';

const entry = (item_name: string, qty: number): LabelEntry => ({ qty, elements: [], item_name, batch_no: 'B1', mrp: 12.5, barcode: '12345' });

describe('designer layout labels', () => {
  it('repeats each label by its count and skips counts of 0', () => {
    expect(labelCopies([entry('A', 2), entry('B', 0), entry('C', 1)]).map((l) => l.item_name)).toEqual(['A', 'A', 'C']);
  });

  it('draws one page per copy with its own values, a page break after all but the last', () => {
    const template = newLabelTemplate(38, 25);
    const base = { doc: SAMPLE_BILL, shop: shopBlock({ name: 'Demo Pharmacy' }, null, null), fmt: { ...BILL_FORMAT_DEFAULTS } };
    const { container } = render(<DesignedLabels template={template} labels={[entry('Cetzine 10', 2), entry('Dolo 650', 1)]} base={base} />);
    const pages = [...container.querySelectorAll<HTMLElement>('.designed-label')];
    expect(pages.map((p) => p.style.breakAfter)).toEqual(['page', 'page', 'auto']);
    expect(pages.map((p) => p.querySelector('[data-type="field"]:nth-child(2)')?.textContent)).toEqual(['Cetzine 10', 'Cetzine 10', 'Dolo 650']);
    expect(pages[2].textContent).toContain('MRP ₹12.50');
    expect(pages[0].querySelector<HTMLElement>('.template-page')?.style.width).toBe('38mm');
  });
});
