// The Settings screen: invoice, printer, inventory and billing choices of the company settings,
// every other key as JSON. A save sends only the keys changed here, so keys that Printers, Bill
// Format, Company Settings or the vendor saved meanwhile are not put back.
import { useEffect, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useList } from '../../core/data';
import type { Company } from '../../core/records';
import { useDirty, useTab } from '../../core/workspace';
import { Checkbox, ErrorState, Field, Kbd, Loading, PageHeader, useShortcut, useToast } from '../../kit';
import {
  ADVANCED_ERROR,
  advancedSettingsText,
  changedSettings,
  formToSettings,
  parseAdvanced,
  settingsToForm,
  type SettingsForm,
} from './settings-form';
import { useCompanySave } from '../company-save';
import './settings.css';

type Pair = { form: SettingsForm; box: string };

const LAYOUTS: ReadonlyArray<[string, string]> = [
  ['bill', 'Bill Format theme (Settings → Bill Format)'],
  ['chemist', 'Chemist bill - SM style (A5 landscape)'],
  ['chemist_a4', 'Chemist bill - SM style (A4)'],
  ['thermal', 'Thermal receipt (58 / 80 mm)'],
  ['a5', 'GST tax invoice (A5)'],
  ['a4', 'GST tax invoice (A4)'],
];

function Section({ id, legend, children }: { id: string; legend: ReactNode; children: ReactNode }) {
  return (
    <fieldset id={`settings-${id}`} className="card form-section settings-section">
      <legend>{legend}</legend>
      <div className="form-grid">{children}</div>
    </fieldset>
  );
}

export default function SettingsScreen() {
  const query = useList<{ data?: Company }>('/company');
  const { params, nonce, open } = useTab();
  const toast = useToast();
  const stored = query.data?.data?.settings ?? null;
  const [pair, setPair] = useState<Pair | null>(null);
  const [baseline, setBaseline] = useState<Pair | null>(null);
  const { saving, errors, setErrors, run } = useCompanySave();
  const dirty = !!pair && !!baseline && JSON.stringify(pair) !== JSON.stringify(baseline);
  useDirty(dirty);

  useEffect(() => {
    if (!query.data || dirty) return;
    const next = { form: settingsToForm(stored), box: advancedSettingsText(stored) };
    setPair(next);
    setBaseline(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query.data]);

  // The section link: bring the named section into view, outline it and focus its first control.
  const section = typeof params?.section === 'string' ? params.section : null;
  const ready = pair !== null;
  useEffect(() => {
    if (!section || !ready) return;
    let clear: number | undefined;
    const timer = window.setTimeout(() => {
      const el = document.getElementById(`settings-${section}`);
      if (!el) return;
      el.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
      el.classList.add('flash');
      clear = window.setTimeout(() => el.classList.remove('flash'), 1500);
      el.querySelector<HTMLElement>('input, select, textarea')?.focus();
    }, 60);
    return () => {
      window.clearTimeout(timer);
      if (clear) window.clearTimeout(clear);
    };
  }, [section, ready, nonce]);

  const set = <K extends keyof SettingsForm>(key: K, value: SettingsForm[K]) =>
    setPair((p) => (p ? { ...p, form: { ...p.form, [key]: value } } : p));

  const save = () => {
    if (!pair || !baseline || !dirty || saving) return;
    const current = formToSettings(pair.form);
    if (!current.ok) {
      setErrors({ [current.field]: [current.error] });
      toast.error(current.error);
      return;
    }
    const box = parseAdvanced(pair.box);
    if (!box) {
      setErrors({ advanced: [ADVANCED_ERROR] });
      toast.error(ADVANCED_ERROR);
      return;
    }
    const base = formToSettings(baseline.form);
    const sent = changedSettings(base.ok ? base.settings : {}, current.settings, parseAdvanced(baseline.box) ?? {}, box);
    // Clean until the fresh answer fills form, box and baseline again.
    void run(Object.keys(sent).length ? { settings: sent } : null, 'Settings saved', () => setBaseline(pair));
  };
  useShortcut('save', save);

  if (query.isError && !pair) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!pair) return <Loading />;

  const f = pair.form;
  // A field's message: the server's under settings.{key}, else under the bare key.
  const err = (key: string) => {
    const own = errors[`settings.${key}`] ?? errors[key] ?? [];
    return key === 'expiry_buckets' ? [...own, ...(errors['settings.expiry_buckets.0'] ?? [])] : own;
  };
  const boxKeys = Object.keys(parseAdvanced(pair.box) ?? {});
  const boxErrors = [
    ...(errors.advanced ?? []),
    ...Object.entries(errors)
      .filter(([k]) => boxKeys.some((b) => k === `settings.${b}` || k.startsWith(`settings.${b}.`)))
      .flatMap(([, m]) => m),
  ];
  const onEnter = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && event.target instanceof HTMLInputElement) {
      event.preventDefault();
      save();
    }
  };
  const text = (key: keyof SettingsForm, label: string, props: { hint?: string; span?: 1 | 2 | 3 | 4; type?: string; min?: number; max?: number; step?: number; maxLength?: number } = {}) => (
    <Field label={label} hint={props.hint} span={props.span} error={err(key)}>
      <input
        className="input"
        type={props.type ?? 'text'}
        value={f[key] as string}
        min={props.min}
        max={props.max}
        step={props.step}
        maxLength={props.maxLength}
        onChange={(e) => set(key, e.target.value as never)}
      />
    </Field>
  );
  const select = (key: keyof SettingsForm, label: string, options: ReadonlyArray<[string, string]>, hint?: string, span?: 2) => (
    <Field label={label} hint={hint} span={span} error={err(key)}>
      <select className="input" value={f[key] as string} onChange={(e) => set(key, e.target.value as never)}>
        {options.map(([value, name]) => (
          <option key={value} value={value}>
            {name}
          </option>
        ))}
        {options.some(([value]) => value === f[key]) ? null : <option value={f[key] as string}>{String(f[key])}</option>}
      </select>
    </Field>
  );
  const check = (key: keyof SettingsForm, label: string, title?: string) => (
    <span className="span-2" title={title}>
      <Checkbox label={label} checked={f[key] as boolean} onChange={(v) => set(key, v as never)} />
    </span>
  );

  return (
    <div className="page settings-screen">
      <PageHeader
        title="Settings"
        actions={
          <>
            <button type="button" className="btn" onClick={() => open('keyboard')}>
              Keyboard shortcuts
            </button>
            <button type="button" className="btn" onClick={() => open('appearance')}>
              Appearance
            </button>
            <button type="button" className="btn" disabled={!dirty || saving} onClick={() => baseline && setPair(baseline)}>
              Revert
            </button>
            <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={save}>
              {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
            </button>
          </>
        }
      />
      <div className="settings-body" onKeyDown={onEnter}>
        <Section id="invoice" legend="Invoice">
          {text('invoice_prefix', 'Invoice prefix', { hint: 'e.g. S-2026-', maxLength: 20 })}
          {select('invoice_layout', 'Invoice layout', LAYOUTS, undefined, 2)}
          {select(
            'bill_print_type',
            'Default bill type',
            [
              ['gst', 'GST bill (GSTIN, GST %, tax breakup)'],
              ['normal', 'Normal bill / cash memo (no GST details)'],
            ],
            'Can be changed for every print',
            2,
          )}
          {check('show_gst_summary', 'Show GST summary on invoice')}
          {check(
            'flagship_enabled',
            'Enable flagship bills (duplicate bill copies, not counted)',
            "Copy of an earlier purchase issued later with today's date - not counted in sales, stock or accounts",
          )}
          {check('loyalty_enabled', 'Loyalty points for saved customers', 'Customers earn points on every bill and can use them as a discount later')}
          {f.loyalty_enabled ? (
            <>
              {text('loyalty_amount_per_point', '1 point for every ₹', { type: 'number', min: 1, hint: 'Bill amount that earns one point' })}
              {text('loyalty_point_value', 'Value of 1 point (₹)', { type: 'number', min: 0, step: 0.01, hint: 'Discount given for each point used' })}
            </>
          ) : null}
          <Field label="Invoice footer" hint="Terms, thank-you note, pharmacist name…" span={4} error={err('invoice_footer')}>
            <textarea className="input" rows={3} value={f.invoice_footer} onChange={(e) => set('invoice_footer', e.target.value)} />
          </Field>
        </Section>
        <Section
          id="printer"
          legend={
            <>
              Printer <Kbd action="printerSettings" />
            </>
          }
        >
          {select('printer_paper_width', 'Thermal paper width', [
            ['80', '80 mm'],
            ['58', '58 mm'],
          ])}
          {text('copies', 'Copies', { type: 'number', min: 1, max: 5 })}
          {check('auto_print_after_save', 'Print automatically after saving a bill')}
        </Section>
        <Section id="inventory" legend="Inventory">
          {text('expiry_buckets', 'Expiry buckets (days)', { span: 2, hint: 'Comma separated thresholds, e.g. 30, 60, 90, 180' })}
          {text('near_expiry_days', 'Near-expiry warning (days)', { type: 'number', min: 1, max: 730 })}
          {check('default_fefo', 'Pick batches FEFO (first-expiry-first-out) by default')}
        </Section>
        <Section id="pos" legend="POS / Billing">
          {select('default_sale_type', 'Default sale type', [
            ['cash', 'Cash'],
            ['credit', 'Credit'],
          ])}
          {text('max_discount_percent', 'Max discount %', { type: 'number', min: 0, max: 100, step: 0.5, hint: 'Blank = no limit' })}
          {check('round_off', 'Round off bill total to nearest rupee')}
        </Section>
        <Section id="advanced" legend="Advanced JSON">
          <Field
            label="Other settings keys"
            span={4}
            error={boxErrors}
            hint="Keys not covered above. Keys are merged - removing a key here does not delete it on the server."
          >
            <textarea
              rows={6}
              spellCheck={false}
              className="input mono"
              value={pair.box}
              onChange={(e) => setPair((p) => (p ? { ...p, box: e.target.value } : p))}
            />
          </Field>
        </Section>
      </div>
    </div>
  );
}
