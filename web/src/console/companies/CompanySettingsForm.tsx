// The shop-settings editor of the console, with a "locked" tick beside each key a shop may be
// kept from changing. Values go into the settings object as typed; the server checks them.
import type { ReactNode } from 'react';
import type { Settings } from './company-detail';

type Control =
  | { kind: 'select'; options: readonly [value: string | number, label: string][] }
  | { kind: 'number'; empty?: 'null' | 'zero' | 'six' }
  | { kind: 'text'; maxLength?: number }
  | { kind: 'check'; text: string; on?: boolean };

interface Row {
  key: string;
  label?: string;
  control: Control;
  fallback?: unknown;
  span: 1 | 2 | 4;
  lock?: boolean;
}

const ROWS: readonly Row[] = [
  { key: 'stock_strategy', label: 'Stock picking', control: { kind: 'select', options: [['fefo', 'FEFO (first expiry)'], ['fifo', 'FIFO']] }, fallback: 'fefo', span: 1 },
  { key: 'default_gst_rate', label: 'Default GST %', control: { kind: 'number' }, fallback: 5, span: 1 },
  { key: 'near_expiry_days', label: 'Near-expiry days', control: { kind: 'number' }, fallback: 90, span: 1 },
  {
    key: 'printer_paper_width',
    label: 'Bill paper (mm)',
    control: { kind: 'select', options: [[58, '58'], [72, '72'], [80, '80'], [112, '112'], [210, 'A4']] },
    fallback: 80,
    span: 1,
  },
  { key: 'invoice_footer', label: 'Bill footer', control: { kind: 'text' }, fallback: '', span: 4 },
  { key: 'round_off', control: { kind: 'check', text: 'Round off bill totals', on: true }, span: 2 },
  { key: 'flagship_enabled', control: { kind: 'check', text: 'Flagship bills enabled' }, span: 2 },
  { key: 'flagship_series_enabled', label: 'Separate flagship series ', control: { kind: 'check', text: 'F000001 (off = next normal number)' }, span: 2, lock: true },
  { key: 'mobile_series_enabled', label: 'Separate mobile series ', control: { kind: 'check', text: 'M000001 (off = next normal number)' }, span: 2, lock: true },
  { key: 'flagship_bill_prefix', label: 'Flagship prefix', control: { kind: 'text', maxLength: 6 }, fallback: 'F', span: 1 },
  { key: 'mobile_bill_prefix', label: 'Mobile prefix', control: { kind: 'text', maxLength: 6 }, fallback: 'M', span: 1 },
  { key: 'series_digits', label: 'Series digits', control: { kind: 'number', empty: 'six' }, fallback: 6, span: 1 },
  { key: 'series_reset', label: 'Series reset', control: { kind: 'select', options: [['never', 'Never'], ['financial_year', 'Every financial year']] }, fallback: 'never', span: 1 },
  { key: 'support_access_allowed', label: 'Support login ', control: { kind: 'check', text: 'Shop allows Quillmere support to log in' }, span: 2, lock: true },
  { key: 'support_access_log', control: { kind: 'check', text: 'Keep support-access history for the shop', on: true }, span: 2 },
  { key: 'bridge_mandatory', label: 'Bridge ', control: { kind: 'check', text: 'Shop-server shops: block ERP actions without the bridge', on: true }, span: 2, lock: true },
  { key: 'backup_before_exit', control: { kind: 'check', text: 'Backup before exit / sign-out', on: true }, span: 2 },
  { key: 'retention_years', label: 'Data retention (years) ', control: { kind: 'number' }, fallback: 7, span: 1, lock: true },
  { key: 'log_retention_days', label: 'Log retention (days) ', control: { kind: 'number' }, fallback: 730, span: 1, lock: true },
  { key: 'data_lock_days', label: 'Lock entries older than (days)', control: { kind: 'number', empty: 'null' }, span: 1 },
  { key: 'data_show_years', label: 'Lists show (years)', control: { kind: 'number', empty: 'null' }, span: 1 },
];

const LOG_TICKS: readonly [key: string, text: string][] = [
  ['log_user_activity', 'User activity'],
  ['log_billing_audit', 'Billing audit'],
  ['log_inventory_audit', 'Inventory audit'],
  ['log_config', 'Configuration'],
];

/** The value a number field stores for its text. */
export function numberSetting(text: string, empty: 'null' | 'zero' | 'six' = 'zero'): number | null {
  const trimmed = text.trim();
  const n = Number(trimmed);
  if (empty === 'six') return trimmed === '' || !Number.isFinite(n) || n === 0 ? 6 : n;
  if (trimmed === '') return empty === 'null' ? null : 0;
  return Number.isFinite(n) ? n : 0;
}

function shown(value: unknown, fallback: unknown): unknown {
  return value === undefined ? fallback : value;
}

export function CompanySettingsForm({
  settings,
  locked,
  onChange,
  onLock,
  disabled,
}: {
  settings: Settings;
  locked: readonly string[];
  onChange: (key: string, value: unknown) => void;
  onLock: (key: string, on: boolean) => void;
  disabled?: boolean;
}) {
  const lockTick = (key: string) => (
    <label className="lock-toggle" title="Shops may not change this setting">
      <input type="checkbox" aria-label={`Lock ${key}`} checked={locked.includes(key)} disabled={disabled} onChange={(e) => onLock(key, e.target.checked)} />{' '}
      locked
    </label>
  );
  const field = (key: string, label: string | undefined, span: number, lock: boolean, control: ReactNode) => (
    <div key={key} className={`field span-${span}`}>
      {label !== undefined || lock ? (
        <span className="field-label">
          {label}
          {lock ? lockTick(key) : null}
        </span>
      ) : null}
      {control}
    </div>
  );

  const controlOf = (row: Row): ReactNode => {
    const value = shown(settings[row.key], row.fallback);
    const c = row.control;
    const name = row.label?.trim() || row.key;
    switch (c.kind) {
      case 'select':
        return (
          <select
            className="input"
            aria-label={name}
            value={String(value ?? '')}
            disabled={disabled}
            onChange={(e) => {
              const picked = c.options.find(([v]) => String(v) === e.target.value);
              onChange(row.key, picked ? picked[0] : e.target.value);
            }}
          >
            {c.options.map(([v, text]) => (
              <option key={String(v)} value={String(v)}>
                {text}
              </option>
            ))}
          </select>
        );
      case 'number':
        return (
          <input
            className="input"
            type="number"
            aria-label={name}
            value={value === null || value === undefined ? '' : String(value)}
            disabled={disabled}
            onChange={(e) => onChange(row.key, numberSetting(e.target.value, c.empty))}
          />
        );
      case 'text':
        return (
          <input
            className="input"
            aria-label={name}
            maxLength={c.maxLength}
            value={typeof value === 'string' ? value : ''}
            disabled={disabled}
            onChange={(e) => onChange(row.key, e.target.value)}
          />
        );
      case 'check': {
        const checked = c.on ? settings[row.key] !== false : settings[row.key] === true;
        return (
          <label className="check">
            <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(row.key, e.target.checked)} />
            <span>{c.text}</span>
          </label>
        );
      }
    }
  };

  return (
    <div className="form-grid">
      {ROWS.map((row) => field(row.key, row.label, row.span, !!row.lock, controlOf(row)))}
      <div className="field span-4">
        <span className="field-label">
          Activity logs {lockTick('log_user_activity')}
        </span>
        <div className="sa-checks">
          {LOG_TICKS.map(([key, text]) => (
            <label key={key} className="check">
              <input type="checkbox" checked={settings[key] !== false} disabled={disabled} onChange={(e) => onChange(key, e.target.checked)} />
              <span>{text}</span>
            </label>
          ))}
        </div>
      </div>
    </div>
  );
}
