import { describe, expect, it } from 'vitest';
import { backupRowClass, backupStatusShown, backupTypeText, backupTypeTone, keyHintText, shopName } from './backups';

describe('platform backup cells', () => {
  it.each([
    ['database', 'running', 'database', 'blue', 'pending', undefined],
    ['full', 'done', 'full', 'blue', 'done', undefined],
    ['company_archive', 'failed', 'company archive', 'purple', 'failed', 'row-error'],
  ])('%s in %s', (type, status, text, tone, shown, rowClass) => {
    expect(backupTypeText(type)).toBe(text);
    expect(backupTypeTone(type)).toBe(tone);
    expect(backupStatusShown(status)).toBe(shown);
    expect(backupRowClass({ status })).toBe(rowClass);
  });
});

describe('sync key cells', () => {
  it('shows only the hint and names the shop, else its id', () => {
    expect(keyHintText('K7QZ')).toBe('…K7QZ');
    expect(shopName({ company: { name: 'Sun Pharmacy' }, company_id: 4 })).toBe('Sun Pharmacy');
    expect(shopName({ company: null, company_id: 4 })).toBe('#4');
  });
});
