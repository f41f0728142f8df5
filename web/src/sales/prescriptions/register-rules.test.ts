import { describe, expect, it } from 'vitest';
import { sizeText } from '../prescription/prescription';
import { canPreview, followUpDue, previewType, registerIntent, registerParams, viewType } from './register-rules';

describe('the prescriptions register', () => {
  it.each([
    ['2027-01-15', true],
    ['2027-01-14', true],
    ['2027-01-18', true],
    ['2027-01-19', false],
    [null, false],
  ])('a follow-up on %s is due: %s', (date, due) => {
    expect(followUpDue(date, '2027-01-15')).toBe(due);
  });

  it('shows only PDFs and plain images, downloads the rest', () => {
    expect(viewType('image/png', 'application/pdf')).toBe('image/png');
    expect(viewType('', 'application/pdf')).toBe('application/pdf');
    expect(viewType('application/pdf; charset=binary', null)).toBe('application/pdf');
    for (const type of ['text/html', 'image/svg+xml', 'application/xhtml+xml', 'application/octet-stream'])
      expect(viewType(type, 'image/png')).toBeNull();
    expect(previewType('application/pdf', 'application/pdf')).toBeNull();
    expect(canPreview('application/pdf')).toBe(false);
    expect(canPreview('image/webp')).toBe(true);
  });

  it('reads its tab parameters and filters', () => {
    expect(registerIntent({ id: '12' })).toEqual({ kind: 'detail', id: 12 });
    expect(registerIntent({ mode: 'new' })).toEqual({ kind: 'new' });
    expect(registerIntent({ id: 'x' })).toEqual({ kind: 'none' });
    expect(registerParams(null, false)).toEqual({});
    expect(registerParams(4, true)).toEqual({ patient_id: 4, follow_up_due: 1 });
  });

  it('shows sizes in whole kilobytes', () => {
    expect(sizeText(1536)).toBe('2 KB');
    expect(sizeText(400)).toBe('0 KB');
  });
});
