// Two dates with presets. Every date here is a local calendar date: a date taken from
// toISOString would be the UTC day, which in India is the previous day until 05:30.
import { useRef } from 'react';
import { useAuth } from '../../core/session';
import { firstOfMonth, toIsoDate } from '../format/format';
import { useShortcut } from '../keyboard/ShortcutProvider';

export interface DateRangeValue {
  from: string;
  to: string;
}

export interface FinancialYear {
  name: string;
  start_date: string;
  end_date: string;
}

export interface DatePreset extends DateRangeValue {
  label: string;
}

/** This month's first day to today. */
export function defaultDateRange(now: Date = new Date()): DateRangeValue {
  const to = toIsoDate(now);
  return { from: firstOfMonth(to), to };
}

function shifted(now: Date, days: number): string {
  return toIsoDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() + days));
}

/** The presets on a given local day, with the financial year's when there is one. */
export function datePresets(now: Date, financialYear?: FinancialYear | null): DatePreset[] {
  const today = toIsoDate(now);
  const yesterday = shifted(now, -1);
  const lastMonthFirst = toIsoDate(new Date(now.getFullYear(), now.getMonth() - 1, 1));
  const lastMonthLast = toIsoDate(new Date(now.getFullYear(), now.getMonth(), 0));
  const presets: DatePreset[] = [
    { label: 'Today', from: today, to: today },
    { label: 'Yesterday', from: yesterday, to: yesterday },
    { label: 'Last 7 days', from: shifted(now, -6), to: today },
    { label: 'This month', from: firstOfMonth(today), to: today },
    { label: 'Last month', from: lastMonthFirst, to: lastMonthLast },
  ];
  if (financialYear?.start_date && financialYear.end_date) {
    presets.push({
      label: `FY ${financialYear.name}`,
      from: String(financialYear.start_date).slice(0, 10),
      to: String(financialYear.end_date).slice(0, 10),
    });
  }
  return presets;
}

export interface DateRangeProps {
  value: DateRangeValue;
  onChange: (value: DateRangeValue) => void;
  /** Show the presets select (default true). */
  presets?: boolean;
}

export function DateRange({ value, onChange, presets = true }: DateRangeProps) {
  const { session } = useAuth();
  const fromInput = useRef<HTMLInputElement>(null);
  useShortcut('date', () => {
    fromInput.current?.focus();
  });
  const choose = (label: string) => {
    // Presets are worked out at the moment of choosing, so a screen left open past midnight is right.
    const preset = datePresets(new Date(), session?.financial_year).find((p) => p.label === label);
    if (preset) onChange({ from: preset.from, to: preset.to });
  };
  return (
    <div className="daterange">
      <input
        ref={fromInput}
        type="date"
        className="input input-sm"
        aria-label="From date (F2)"
        title="From date (F2)"
        value={value.from}
        onChange={(event) => onChange({ from: event.target.value, to: value.to })}
      />
      <span className="muted">to</span>
      <input
        type="date"
        className="input input-sm"
        aria-label="To date"
        value={value.to}
        onChange={(event) => onChange({ from: value.from, to: event.target.value })}
      />
      {presets ? (
        <select
          className="input input-sm"
          aria-label="Date presets"
          value=""
          onChange={(event) => choose(event.target.value)}
        >
          <option value="">Presets…</option>
          {datePresets(new Date(), session?.financial_year).map((preset) => (
            <option key={preset.label} value={preset.label}>
              {preset.label}
            </option>
          ))}
        </select>
      ) : null}
    </div>
  );
}
