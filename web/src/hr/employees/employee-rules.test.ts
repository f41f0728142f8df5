import { describe, expect, it } from 'vitest';
import { labelOptions } from '../../kit';
import { branchName, employeeActive, employeeTransform } from './employee-rules';

describe('employee form values', () => {
  it.each([
    [{ pan: ' abcde1234f ', aadhaar: '1234 5678 9012' }, { pan: 'ABCDE1234F', aadhaar: '123456789012' }],
    [{ pan: null, aadhaar: undefined }, { pan: null, aadhaar: undefined }],
    [{ aadhaar: '1234\t5678\n9012', name: 'x' }, { aadhaar: '123456789012', name: 'x' }],
  ])('%j is saved as %j', (body, saved) => {
    expect(employeeTransform(body)).toEqual(saved);
  });

  it('labels the select options with capitalised words', () => {
    expect(labelOptions(['full_time', 'part_time']).map((o) => o.label)).toEqual(['Full Time', 'Part Time']);
  });

  it.each([
    [{ is_active: true }, true],
    [{}, true],
    [{ is_active: false }, false],
    [{ is_active: 0 }, false],
    [{ is_active: '0' }, false],
  ])('%j is active: %s', (row, active) => {
    expect(employeeActive(row)).toBe(active);
  });

  it('reads the branch name, empty without one', () => {
    expect(branchName({ branch: { name: 'Camp Branch' } })).toBe('Camp Branch');
    expect(branchName({ branch: null })).toBe('');
  });
});
