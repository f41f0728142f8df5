import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { Wallet } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthProvider, useAuth, type Session } from '../../core/session';
import { KitProviders } from '../KitProviders';
import { AutoTable, autoColumnType, autoColumns } from './AutoTable';
import { DateRange, datePresets, defaultDateRange, type DateRangeValue } from './DateRange';
import { PageHeader, SubTabs } from './PageHeader';
import { StatCard } from './StatCard';

function cells(): string[] {
  const rows = within(screen.getByRole('table')).getAllByRole('row');
  return [...rows[1].querySelectorAll('td')].map((td) => td.textContent ?? '');
}

describe('AutoTable', () => {
  it.each([
    ['days_to_expiry', 45, undefined],
    ['expiry_alert_days', 30, 'qty'],
    ['expiry_date', '2027-01-31', 'date'],
    ['expiry_date', null, 'date'],
    ['created_at', '2027-01-31T10:00:00Z', 'date'],
    ['at', '2027-01-31', 'date'],
    ['date', '2027-01-31', 'date'],
    ['vat', '12', undefined],
    ['format', 'a4', undefined],
    ['net_amount', '10', 'money'],
    ['gst_rate', 12, 'money'],
    ['expiry_value', 10, 'money'],
    ['stock', 4, 'qty'],
    ['name', 'Dolo', undefined],
  ])('types %s holding %j as %s', (key, value, type) => {
    expect(autoColumnType(key, value)).toBe(type);
  });

  it('shows a numeric days-to-expiry as the number and an expiry date as a date', () => {
    render(<AutoTable id="expiring" rows={[{ days_to_expiry: 45, expiry_date: '2027-01-31', mrp: 12.5 }]} />);
    expect(cells()).toEqual(['45', '31/01/2027', '12.50']);
    expect(screen.getAllByRole('columnheader').map((th) => th.textContent)).toEqual(['Days To Expiry', 'Expiry Date', 'Mrp']);
  });

  it('leaves out hidden keys and objects without a renderer, keeps nulls, and renders given keys', () => {
    const columns = autoColumns(
      { id: 1, supplier: { name: 'Apex' }, batch: { no: 'B1' }, note: null, lines: [1, 2] },
      ['id'],
      { supplier: (row) => (row.supplier as { name: string }).name },
    );
    expect(columns.map((c) => c.key)).toEqual(['supplier', 'note']);
    expect(columns.every((c) => c.sortable)).toBe(true);
  });

  it('sorts, searches locally and stores its columns under its id', () => {
    localStorage.clear();
    render(<AutoTable id="rep" rows={[{ name: 'B', qty: 10 }, { name: 'A', qty: 9 }]} />);
    fireEvent.click(screen.getByRole('columnheader', { name: 'Qty' }));
    expect(cells()).toEqual(['A', '9']);
    fireEvent.click(screen.getByTitle('Show / hide columns'));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Qty' }));
    expect(localStorage.getItem('qv.cols.rep')).toBe('{"qty":true}');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'b' } });
    expect(cells()).toEqual(['B']);
  });

  it('shows the empty state for no rows', () => {
    render(<AutoTable id="none" rows={[]} />);
    expect(screen.getByText('No records found.')).toBeInTheDocument();
  });
});

describe('DateRange', () => {
  const tz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Asia/Kolkata';
  });
  afterAll(() => {
    process.env.TZ = tz;
  });
  afterEach(() => vi.useRealTimers());

  function preset(now: Date, label: string) {
    return datePresets(now, { name: '2027-28', start_date: '2027-04-01T00:00:00Z', end_date: '2028-03-31' }).find(
      (p) => p.label === label,
    );
  }

  it.each([
    ['2028-03-15T12:00:00+05:30', 'Last month', '2028-02-01', '2028-02-29'],
    ['2028-03-01T00:10:00+05:30', 'Yesterday', '2028-02-29', '2028-02-29'],
    ['2028-03-01T00:10:00+05:30', 'Today', '2028-03-01', '2028-03-01'],
    ['2028-03-01T00:10:00+05:30', 'This month', '2028-03-01', '2028-03-01'],
    ['2028-03-03T23:50:00+05:30', 'Last 7 days', '2028-02-26', '2028-03-03'],
    ['2028-01-10T09:00:00+05:30', 'Last month', '2027-12-01', '2027-12-31'],
    ['2028-01-10T09:00:00+05:30', 'FY 2027-28', '2027-04-01', '2028-03-31'],
  ])('at %s "%s" is %s..%s', (now, label, from, to) => {
    expect(preset(new Date(now), label)).toMatchObject({ from, to });
  });

  it('offers no financial year without one', () => {
    expect(datePresets(new Date(), null).map((p) => p.label)).toEqual([
      'Today',
      'Yesterday',
      'Last 7 days',
      'This month',
      'Last month',
    ]);
  });

  it('starts the default range on the first of the local month', () => {
    expect(defaultDateRange(new Date('2028-03-01T00:10:00+05:30'))).toEqual({ from: '2028-03-01', to: '2028-03-01' });
  });

  function SignedIn({ children, fy }: { children: ReactNode; fy?: Session['financial_year'] }) {
    const { setSession } = useAuth();
    const [ready, setReady] = useState(false);
    useEffect(() => {
      setSession({ user: { id: 1, name: 'A' }, financial_year: fy ?? null });
      setReady(true);
    }, [setSession, fy]);
    return ready ? <>{children}</> : null;
  }

  function Harness({ onChange }: { onChange: (v: DateRangeValue) => void }) {
    const [value, setValue] = useState({ from: '2028-03-01', to: '2028-03-10' });
    return (
      <DateRange
        value={value}
        onChange={(next) => {
          onChange(next);
          setValue(next);
        }}
      />
    );
  }

  function mount(onChange = vi.fn(), fy?: Session['financial_year']) {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <AuthProvider>
          <KitProviders>
            <SignedIn fy={fy}>
              <Harness onChange={onChange} />
            </SignedIn>
          </KitProviders>
        </AuthProvider>
      </QueryClientProvider>,
    );
    return onChange;
  }

  it('sets both dates from a preset on the local calendar and keeps "Presets…" shown', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2028-02-29T18:40:00Z')); // 00:10 on 1 March in India
    const onChange = mount(vi.fn(), { name: '2027-28', start_date: '2027-04-01', end_date: '2028-03-31' });
    const select = await screen.findByLabelText('Date presets');
    fireEvent.change(select, { target: { value: 'Yesterday' } });
    expect(onChange).toHaveBeenLastCalledWith({ from: '2028-02-29', to: '2028-02-29' });
    expect(select).toHaveValue('');
    fireEvent.change(select, { target: { value: 'FY 2027-28' } });
    expect(onChange).toHaveBeenLastCalledWith({ from: '2027-04-01', to: '2028-03-31' });
  });

  it('changes one date keeping the other, and F2 focuses the From date', async () => {
    const onChange = mount();
    const from = await screen.findByLabelText('From date (F2)');
    fireEvent.change(screen.getByLabelText('To date'), { target: { value: '2028-03-20' } });
    expect(onChange).toHaveBeenLastCalledWith({ from: '2028-03-01', to: '2028-03-20' });
    fireEvent.change(from, { target: { value: '2028-02-01' } });
    expect(onChange).toHaveBeenLastCalledWith({ from: '2028-02-01', to: '2028-03-20' });
    fireEvent.keyDown(document.body, { key: 'F2' });
    expect(document.activeElement).toBe(from);
  });
});

describe('PageHeader and SubTabs', () => {
  it('shows title, sub-title, filters and actions in order; the current tab is selected', () => {
    const onChange = vi.fn();
    render(
      <PageHeader
        title="Stock"
        sub={
          <SubTabs
            value="low"
            onChange={onChange}
            items={[
              { value: 'all', label: 'All' },
              { value: 'low', label: 'Low stock' },
            ]}
          />
        }
        actions={<button type="button">New</button>}
      >
        <input aria-label="Filter" />
      </PageHeader>,
    );
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent('Stock');
    const header = document.querySelector('.page-header') as HTMLElement;
    expect([...header.children].map((c) => c.className)).toEqual(['page-heading', 'page-filters', 'page-actions']);
    expect(screen.getByRole('tab', { name: 'Low stock' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tab', { name: 'Low stock' })).toHaveClass('active');
    expect(screen.getByRole('tab', { name: 'All' })).toHaveAttribute('aria-selected', 'false');
    fireEvent.click(screen.getByRole('tab', { name: 'All' }));
    expect(onChange).toHaveBeenCalledWith('all');
  });
});

describe('StatCard', () => {
  beforeEach(() => localStorage.clear());
  it('is a button only with onClick, and draws an icon component', () => {
    const onClick = vi.fn();
    const { rerender } = render(<StatCard color="green" icon={Wallet} label="Sales" value="₹ 1,200.00" sub="12 bills" />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(document.querySelector('.stat-card.stat-green svg')).not.toBeNull();
    rerender(<StatCard color="red" icon={<span>!</span>} label="Due" value="3" onClick={onClick} />);
    fireEvent.click(screen.getByRole('button', { name: /Due/ }));
    expect(onClick).toHaveBeenCalled();
  });
});
