import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DataTable } from './DataTable';
import { compareValues, csvValue, sortRows } from './cells';
import type { Column, DataTableProps } from './types';

const csvCalls = vi.hoisted(() => [] as Array<{ name: string; header: unknown[]; rows: unknown[][] }>);
vi.mock('../files/csv', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../files/csv')>()),
  downloadCsv: (name: string, header: unknown[], rows: unknown[][]) => csvCalls.push({ name, header, rows }),
}));

type Row = { id: number; name: string; amount?: unknown; qty?: unknown; code?: unknown; made?: unknown };

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Name', sortable: true },
  { key: 'amount', label: 'Amount', type: 'money', sortable: true },
  { key: 'qty', label: 'Qty', type: 'qty' },
  { key: 'code', label: 'Code', sortable: true, hidden: true },
];

const ROWS: Row[] = [
  { id: 1, name: 'Paracetamol', amount: 1234.5, qty: 10, code: '10a' },
  { id: 2, name: 'Amoxicillin', amount: '1234567.891', qty: 2.5, code: '9a' },
  { id: 3, name: 'Cetirizine', amount: -3, qty: 0, code: null },
];

function table(props: Partial<DataTableProps<Row>> = {}) {
  return render(<DataTable<Row> columns={COLUMNS} rows={ROWS} {...props} />);
}

function bodyRows(): HTMLElement[] {
  return within(screen.getByRole('table')).getAllByRole('row').slice(1);
}

function names(): string[] {
  return bodyRows().map((tr) => tr.querySelector('td')?.textContent ?? '');
}

beforeEach(() => {
  localStorage.clear();
  csvCalls.length = 0;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('local sort comparison', () => {
  it.each([
    ['numbers', 9, 10, -1],
    ['numeric text', '9', '10', -1],
    ['number against numeric text', 9, '10', -1],
    ['text that only starts with digits', '10a', '9a', -1],
    ['absent value as empty text', null, 'a', -1],
    ['empty text against a number compares as text', '', '-1', -1],
  ])('%s', (_name, a, b, sign) => {
    expect(Math.sign(compareValues(a, b))).toBe(sign);
  });

  it('sorts descending and keeps ties stable', () => {
    const rows = [
      { id: 1, v: '2' },
      { id: 2, v: 10 },
      { id: 3, v: '2' },
    ];
    expect(sortRows(rows, 'v', 'desc').map((r) => r.id)).toEqual([2, 1, 3]);
  });
});

describe('CSV values', () => {
  const money: Column<Record<string, unknown>> = { key: 'v', label: 'V', type: 'money' };
  const plain: Column<Record<string, unknown>> = { key: 'v', label: 'V' };
  it.each([
    [money, 1234.5, '1234.50'],
    [money, 1234567.891, '1234567.89'],
    [money, '-99999.5', '-99999.50'],
    [money, null, '0.00'],
    [plain, { id: 4, name: 'Cipla' }, 'Cipla'],
    [plain, { id: 4 }, '{"id":4}'],
    [plain, 12, 12],
  ])('%#: %j → %j', (column, value, expected) => {
    expect(csvValue(column, { v: value })).toBe(expected);
  });
});

describe('DataTable', () => {
  it('shows typed cells: money with two decimals, quantities without trailing zeros', () => {
    table();
    const first = bodyRows()[0].querySelectorAll('td');
    expect([...first].map((td) => td.textContent)).toEqual(['Paracetamol', '1,234.50', '10']);
    expect(bodyRows()[1].querySelectorAll('td')[1].textContent).toBe('12,34,567.89');
    expect(bodyRows()[2].querySelector('.neg')).not.toBeNull();
  });

  it('sorts locally: numeric columns as numbers, mixed text as text, and flips on a second click', () => {
    table();
    fireEvent.click(screen.getByRole('columnheader', { name: 'Amount' }));
    expect(names()).toEqual(['Cetirizine', 'Paracetamol', 'Amoxicillin']);
    expect(screen.getByRole('columnheader', { name: /Amount/ })).toHaveAttribute('aria-sort', 'ascending');
    fireEvent.click(screen.getByRole('columnheader', { name: /Amount/ }));
    expect(names()).toEqual(['Amoxicillin', 'Paracetamol', 'Cetirizine']);
    expect(screen.getByRole('columnheader', { name: /Amount/ })).toHaveAttribute('aria-sort', 'descending');
  });

  it('hands a header click to the server sort instead of sorting', () => {
    const onSort = vi.fn();
    table({ sort: { key: 'name', dir: 'desc', onSort } });
    fireEvent.click(screen.getByRole('columnheader', { name: 'Amount' }));
    expect(onSort).toHaveBeenCalledWith('amount');
    expect(names()).toEqual(['Paracetamol', 'Amoxicillin', 'Cetirizine']);
    expect(screen.getByRole('columnheader', { name: /Name/ })).toHaveAttribute('aria-sort', 'descending');
  });

  it('filters the given rows by their text with a local search', () => {
    table({ localSearch: true });
    fireEvent.change(screen.getByPlaceholderText('Search…'), { target: { value: 'CILLIN' } });
    expect(names()).toEqual(['Amoxicillin']);
    fireEvent.change(screen.getByPlaceholderText('Search…'), { target: { value: 'nothing like it' } });
    expect(screen.getByText('No records found.')).toBeInTheDocument();
  });

  it('calls a server search once, 300 ms after the last key, and follows an outside change', () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    const { rerender } = table({ search: { value: '', onChange, placeholder: 'Search items…' } });
    const box = screen.getByPlaceholderText('Search items…');
    let text = '';
    for (const ch of 'dolo') {
      text += ch;
      fireEvent.change(box, { target: { value: text } });
      act(() => void vi.advanceTimersByTime(120));
    }
    expect(onChange).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(179));
    expect(onChange).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith('dolo');

    // The screen echoes the sent text: the box keeps it and nothing is sent again.
    rerender(<DataTable<Row> columns={COLUMNS} rows={ROWS} search={{ value: 'dolo', onChange }} />);
    act(() => void vi.advanceTimersByTime(1000));
    expect(onChange).toHaveBeenCalledTimes(1);

    // The screen clears the search itself: the box follows and sends nothing back.
    rerender(<DataTable<Row> columns={COLUMNS} rows={ROWS} search={{ value: '', onChange }} />);
    expect(screen.getByRole('searchbox')).toHaveValue('');
    act(() => void vi.advanceTimersByTime(1000));
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('does not restart the search wait when the screen re-renders while typing', () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    const { rerender } = table({ search: { value: '', onChange } });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'dolo' } });
    act(() => void vi.advanceTimersByTime(200));
    // A new search object and a background refetch, as a screen gives on every render.
    rerender(<DataTable<Row> columns={COLUMNS} rows={ROWS} fetching search={{ value: '', onChange }} />);
    act(() => void vi.advanceTimersByTime(100));
    expect(onChange).toHaveBeenCalledWith('dolo');
  });

  it('remembers hidden columns under qv.cols.<tableId> across a reload', () => {
    const first = table({ tableId: '/items' });
    expect(screen.queryByRole('columnheader', { name: 'Code' })).toBeNull();
    fireEvent.click(screen.getByTitle('Show / hide columns'));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Code' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Qty' }));
    expect(JSON.parse(localStorage.getItem('qv.cols./items') ?? 'null')).toMatchObject({ code: false, qty: true });
    first.unmount();

    table({ tableId: '/items' });
    const headers = screen.getAllByRole('columnheader').map((th) => th.textContent);
    expect(headers).toEqual(['Name', 'Amount', 'Code']);
  });

  it('stores nothing for a table without a tableId, and an unreadable choice falls back to the columns', () => {
    localStorage.setItem('qv.cols./broken', '{not json');
    table({ tableId: '/broken' });
    expect(screen.queryByRole('columnheader', { name: 'Code' })).toBeNull();
    screen.getByRole('table').remove();

    table();
    fireEvent.click(screen.getAllByTitle('Show / hide columns')[1]);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Qty' }));
    expect(Object.keys(localStorage).filter((k) => k !== 'qv.cols./broken')).toEqual([]);
  });

  it('closes the column list on a mouse press outside it', () => {
    table();
    fireEvent.click(screen.getByTitle('Show / hide columns'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('moves from the search box to row 1, walks the rows, opens with Enter and reports the highlight', () => {
    const onRowOpen = vi.fn();
    const onRowSelect = vi.fn();
    table({ localSearch: true, onRowOpen, onRowSelect });
    expect(onRowSelect).not.toHaveBeenCalled();

    fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'ArrowDown' });
    const area = document.querySelector('.dt-scroll') as HTMLElement;
    expect(document.activeElement).toBe(area);
    expect(bodyRows()[0]).toHaveClass('hi');
    expect(onRowSelect).toHaveBeenLastCalledWith(ROWS[0]);

    fireEvent.keyDown(area, { key: 'ArrowDown' });
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    expect(bodyRows()[2]).toHaveClass('hi');
    fireEvent.keyDown(area, { key: 'ArrowUp' });
    expect(bodyRows()[1]).toHaveClass('hi');
    expect(bodyRows().filter((tr) => tr.classList.contains('hi'))).toHaveLength(1);
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(onRowOpen).toHaveBeenCalledWith(ROWS[1]);

    fireEvent.doubleClick(bodyRows()[2].querySelector('td') as HTMLElement);
    expect(onRowOpen).toHaveBeenLastCalledWith(ROWS[2]);
    expect(bodyRows()[2]).toHaveClass('hi', 'clickable');
  });

  it('re-renders only the two rows whose highlight changed on a move, and keeps the highlight in range', () => {
    const drawn: number[] = [];
    const columns: Column<Row>[] = [
      { key: 'name', label: 'Name', render: (row) => (drawn.push(row.id), row.name) },
      { key: 'amount', label: 'Amount', type: 'money' },
    ];
    const onRowSelect = vi.fn();
    const { rerender } = render(<DataTable<Row> columns={columns} rows={ROWS} onRowSelect={onRowSelect} />);
    const area = document.querySelector('.dt-scroll') as HTMLElement;
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    drawn.length = 0;
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    expect(drawn.sort()).toEqual([1, 2]);

    // A shorter list moves the highlight to its last row and reports that row.
    rerender(<DataTable<Row> columns={columns} rows={ROWS.slice(0, 1)} onRowSelect={onRowSelect} />);
    expect(bodyRows()[0]).toHaveClass('hi');
    expect(onRowSelect).toHaveBeenLastCalledWith(ROWS[0]);
    rerender(<DataTable<Row> columns={columns} rows={[]} onRowSelect={onRowSelect} />);
    expect(onRowSelect).toHaveBeenLastCalledWith(null);
  });

  it('leaves keys typed in a control inside a cell alone', () => {
    const onRowOpen = vi.fn();
    const columns: Column<Row>[] = [{ key: 'name', label: 'Name', render: (row) => <input aria-label={`n${row.id}`} /> }];
    render(<DataTable<Row> columns={columns} rows={ROWS} onRowOpen={onRowOpen} />);
    fireEvent.keyDown(screen.getByLabelText('n1'), { key: 'ArrowDown' });
    fireEvent.keyDown(screen.getByLabelText('n1'), { key: 'Enter' });
    expect(bodyRows().some((tr) => tr.classList.contains('hi'))).toBe(false);
    expect(onRowOpen).not.toHaveBeenCalled();
  });

  it('turns pages with PgDn and PgUp without letting the browser scroll, within the first and last page', () => {
    function Paged() {
      const [page, setPage] = useState(1);
      return (
        <DataTable<Row>
          columns={COLUMNS}
          rows={ROWS}
          pagination={{ page, lastPage: 2, total: 1234, perPage: 25, onPage: setPage, onPerPage: () => {} }}
        />
      );
    }
    render(<Paged />);
    const area = document.querySelector('.dt-scroll') as HTMLElement;
    expect(screen.getByText('1,234 records · page 1 of 2')).toBeInTheDocument();
    expect(screen.getByTitle('Previous page (PgUp)')).toBeDisabled();
    expect(fireEvent.keyDown(area, { key: 'PageDown' })).toBe(false); // default prevented
    expect(screen.getByText('1,234 records · page 2 of 2')).toBeInTheDocument();
    expect(screen.getByTitle('Next page (PgDn)')).toBeDisabled();
    fireEvent.keyDown(area, { key: 'PageDown' });
    expect(screen.getByText(/page 2 of 2/)).toBeInTheDocument();
    fireEvent.keyDown(area, { key: 'PageUp' });
    expect(screen.getByText(/page 1 of 2/)).toBeInTheDocument();
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      '25 / page',
      '50 / page',
      '100 / page',
      '200 / page',
    ]);
  });

  it('exports the visible columns of the shown rows as CSV with plain money', () => {
    table({ tableId: '/items', localSearch: true });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'in' } });
    fireEvent.click(screen.getByRole('columnheader', { name: 'Name' }));
    fireEvent.click(screen.getByTitle('Export visible rows (this page) to CSV'));
    expect(csvCalls).toEqual([
      {
        name: '/items.csv',
        header: ['Name', 'Amount', 'Qty'],
        rows: [
          ['Amoxicillin', '1234567.89', 2.5],
          ['Cetirizine', '-3.00', 0],
        ],
      },
    ]);
  });

  it.each([
    [{ exportName: 'Stock report', tableId: '/x' }, 'Stock report.csv'],
    [{}, 'export.csv'],
  ])('names the CSV file %j', (props, file) => {
    table(props);
    fireEvent.click(screen.getByTitle('Export visible rows (this page) to CSV'));
    expect(csvCalls[0].name).toBe(file);
  });

  it('uses a column label element’s key in the CSV header and the column’s own csv value', () => {
    const columns: Column<Row>[] = [
      { key: 'name', label: <b>Item</b>, csv: (row) => row.name.toUpperCase() },
      { key: 'amount', label: 'Amount', type: 'money', render: () => 'hidden in cell' },
    ];
    render(<DataTable<Row> columns={columns} rows={ROWS.slice(0, 1)} />);
    fireEvent.click(screen.getByTitle('Export visible rows (this page) to CSV'));
    expect(csvCalls[0].header).toEqual(['name', 'Amount']);
    expect(csvCalls[0].rows).toEqual([['PARACETAMOL', '1234.50']]);
  });

  it.each([
    ['loading', { loading: true }, 'Loading…'],
    ['empty', { rows: [], emptyText: 'No items yet.' }, 'No items yet.'],
  ])('shows the %s state across the columns with CSV off', (_n, props, text) => {
    table(props as Partial<DataTableProps<Row>>);
    expect(screen.getByText(text).closest('td')).toHaveAttribute('colspan', '3');
    expect(screen.getByTitle('Export visible rows (this page) to CSV')).toBeDisabled();
  });

  it('shows an error with Retry', () => {
    const onRetry = vi.fn();
    table({ error: new Error('Server unreachable'), onRetry });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(onRetry).toHaveBeenCalled();
    expect(screen.getByRole('alert')).toHaveTextContent('Server unreachable');
  });

  it('renders cells of object and boolean members as text', () => {
    const columns: Column<Record<string, unknown>>[] = [
      { key: 'maker', label: 'Maker' },
      { key: 'active', label: 'Active' },
      { key: 'made', label: 'Made', type: 'date' },
      { key: 'n', label: 'N', type: 'number' },
    ];
    render(<DataTable columns={columns} rows={[{ id: 1, maker: { name: 'Cipla' }, active: false, made: '2027-01-31', n: '1234567.8915' }]} />);
    expect([...bodyRows()[0].querySelectorAll('td')].map((td) => td.textContent)).toEqual([
      'Cipla',
      'No',
      '31/01/2027',
      '12,34,567.892',
    ]);
  });
});

describe('DataTable in a narrow box', () => {
  const observers: Array<{ cb: ResizeObserverCallback; el?: Element }> = [];
  beforeEach(() => {
    observers.length = 0;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        entry: { cb: ResizeObserverCallback; el?: Element };
        constructor(cb: ResizeObserverCallback) {
          this.entry = { cb };
          observers.push(this.entry);
        }
        observe(el: Element) {
          this.entry.el = el;
        }
        disconnect() {}
        unobserve() {}
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  function resize(width: number) {
    act(() => {
      for (const o of observers) o.cb([{ contentRect: { width } } as ResizeObserverEntry], {} as ResizeObserver);
    });
  }

  it.each([
    [760, true],
    [761, false],
    [480, true],
    [0, false], // a hidden tile keeps its layout
  ])('width %i → cards %s, whatever the window width', (width, cards) => {
    Object.defineProperty(window, 'innerWidth', { value: 1920, configurable: true });
    table();
    const root = document.querySelector('.dt') as HTMLElement;
    expect(observers.map((o) => o.el)).toContain(root);
    resize(width);
    expect(root.classList.contains('dt-cards')).toBe(cards);
    expect(bodyRows()[0].querySelectorAll('td')[1]).toHaveAttribute('data-label', 'Amount');
  });

  it('measures the nearest workspace tile, not the table inside its padding', () => {
    render(
      <div className="workspace">
        <div className="ws-tile" data-testid="tile">
          <div className="page">
            <DataTable<Row> columns={COLUMNS} rows={ROWS} />
          </div>
        </div>
      </div>,
    );
    expect(observers.map((o) => o.el)).toEqual([screen.getByTestId('tile')]);
  });
});
