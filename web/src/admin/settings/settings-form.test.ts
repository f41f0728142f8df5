import { describe, expect, it } from 'vitest';
import {
  BUCKET_COUNT_ERROR,
  BUCKET_ERROR,
  advancedSettingsText,
  changedSettings,
  formToSettings,
  parseAdvanced,
  settingsToForm,
  type SettingsForm,
} from './settings-form';
import writers from '../../../../fixtures/settings-writers.json';

const form = (patch: Partial<SettingsForm> = {}): SettingsForm => ({ ...settingsToForm({}), ...patch });

function converted(patch: Partial<SettingsForm>) {
  const result = formToSettings(form(patch));
  if (!result.ok) throw new Error(result.error);
  return result.settings;
}

describe('formToSettings', () => {
  it.each([
    ['90, 30, 30, 60', [30, 60, 90]],
    ['', []],
    ['  30\n60 ', [30, 60]],
  ])('buckets %j are saved as %j', (text, buckets) => {
    expect(converted({ expiry_buckets: text }).expiry_buckets).toEqual(buckets);
  });

  it.each([
    ['10, 20, 30, 40, 50, 60, 70, 80, 80', BUCKET_COUNT_ERROR],
    ['0', BUCKET_ERROR],
    ['30.5', BUCKET_ERROR],
    ['3651', BUCKET_ERROR],
    ['30, sixty', BUCKET_ERROR],
  ])('buckets %j are refused', (text, error) => {
    expect(formToSettings(form({ expiry_buckets: text }))).toEqual({ ok: false, field: 'expiry_buckets', error });
  });

  it.each([
    [{ copies: '9' }, 'copies', 5],
    [{ copies: '0' }, 'copies', 1],
    [{ copies: '' }, 'copies', 1],
    [{ loyalty_amount_per_point: '0' }, 'loyalty_amount_per_point', 100],
    [{ loyalty_amount_per_point: '' }, 'loyalty_amount_per_point', 100],
    [{ loyalty_point_value: '-2' }, 'loyalty_point_value', 0],
    [{ near_expiry_days: ' ' }, 'near_expiry_days', null],
    [{ max_discount_percent: '' }, 'max_discount_percent', null],
    [{ printer_paper_width: '58' }, 'printer_paper_width', 58],
    [{ invoice_prefix: '  S-2026- ' }, 'invoice_prefix', 'S-2026-'],
  ] as const)('%j saves %s as %j', (patch, key, value) => {
    expect(converted(patch)[key]).toBe(value);
  });

  it('turning FEFO off saves fifo with it', () => {
    expect(converted({ default_fefo: false })).toMatchObject({ default_fefo: false, stock_strategy: 'fifo' });
  });
});

describe('settingsToForm and the Advanced JSON box', () => {
  it('fills defaults, shows stored numbers as text and follows stock_strategy for FEFO', () => {
    const f = settingsToForm({ printer_paper_width: 58, stock_strategy: 'fifo', round_off: null, expiry_buckets: 'bad' });
    expect(f).toMatchObject({ printer_paper_width: '58', default_fefo: false, round_off: true, expiry_buckets: '30, 60, 90, 180' });
    expect(settingsToForm({ default_fefo: true, stock_strategy: 'fifo' }).default_fefo).toBe(true);
  });

  it('shows every other key in the box and nothing else', () => {
    expect(advancedSettingsText({ copies: 2, printers: { mode: 'browser' } })).toBe('{\n  "printers": {\n    "mode": "browser"\n  }\n}');
    expect(advancedSettingsText({ copies: 2 })).toBe('{}');
  });

  it.each([
    ['[]', null],
    ['null', null],
    ['5', null],
    ['{ not json', null],
    ['', {}],
    ['  ', {}],
    ['{}', {}],
  ])('box %j reads as %j', (text, value) => {
    expect(parseAdvanced(text)).toEqual(value);
  });
});

describe('changedSettings', () => {
  const stored = { copies: 1, printers: { mode: 'browser' }, x_note: 'a' };
  const baseForm = form(settingsToForm(stored));
  const base = converted(baseForm);
  const baseBox = parseAdvanced(advancedSettingsText(stored))!;

  it.each([
    ['one form edit sends that key alone', { copies: '3' }, baseBox, { copies: 3 }],
    ['a key removed from the box sends nothing', {}, { printers: baseBox.printers }, {}],
    ['an added box key is sent', {}, { ...baseBox, x_new: 1 }, { x_new: 1 }],
    ['a changed box key is sent whole', {}, { ...baseBox, printers: { mode: 'direct' } }, { printers: { mode: 'direct' } }],
    ['a form key typed in the box goes with the form value', {}, { ...baseBox, copies: 4 }, { copies: 1 }],
    ['FEFO goes with stock_strategy', { default_fefo: false }, baseBox, { default_fefo: false, stock_strategy: 'fifo' }],
  ] as const)('%s', (_name, patch, box, sent) => {
    const current = converted({ ...baseForm, ...patch });
    expect(changedSettings(base, current, baseBox, box)).toEqual(sent);
  });
});

describe('a key no screen knows (fixtures/settings-writers.json)', () => {
  it('is never sent back by a Settings save, whatever the form changes', () => {
    const settings = { [writers.unknown.key]: writers.unknown.value, copies: 1 };
    const baseBox = parseAdvanced(advancedSettingsText(settings))!;
    const baseForm = settingsToForm(settings);
    const base = formToSettings(baseForm);
    if (!base.ok) throw new Error(base.error);
    for (const patch of [{ copies: '2' }, { default_fefo: false }, { expiry_buckets: '15' }]) {
      const now = formToSettings({ ...baseForm, ...patch });
      if (!now.ok) throw new Error(now.error);
      expect(changedSettings(base.settings, now.settings, baseBox, baseBox)).not.toHaveProperty(writers.unknown.key);
    }
  });
});
