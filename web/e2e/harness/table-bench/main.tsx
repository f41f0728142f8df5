// Test-only page of the table benchmark (bench/table_render.mjs): the kit's DataTable with
// eight typed columns against a bare React table of the same rows as preformatted strings.
// Each step answers its time in milliseconds up to React's commit and up to the next paint. Never built into dist-web.
import { memo, useState, type Dispatch, type SetStateAction } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import '../../../src/kit/styles/global.css';
import { DataTable, formatDate, formatNumber, formatQty, type Column } from '../../../src/kit';

interface Row {
  id: number;
  name: string;
  code: string;
  expiry_date: string;
  stock: number;
  mrp: number;
  sale_rate: string;
  gst_rate: number;
  value: number;
}

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Name', sortable: true },
  { key: 'code', label: 'Code', sortable: true },
  { key: 'expiry_date', label: 'Expiry', type: 'date', sortable: true },
  { key: 'stock', label: 'Stock', type: 'qty', sortable: true },
  { key: 'mrp', label: 'MRP', type: 'money', sortable: true },
  { key: 'sale_rate', label: 'Rate', type: 'money', sortable: true },
  { key: 'gst_rate', label: 'GST %', type: 'number', sortable: true },
  { key: 'value', label: 'Value', type: 'money', sortable: true },
];

function makeRows(n: number): Row[] {
  const rows: Row[] = [];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let i = 0; i < n; i++) {
    const mrp = Math.round(next() * 100000) / 100;
    const stock = Math.floor(next() * 500);
    rows.push({
      id: i + 1,
      name: `Medicine ${String(Math.floor(next() * 1e6)).padStart(6, '0')} ${i % 7 ? 'Tablet' : 'Syrup'}`,
      code: `C${(i * 7919) % 100000}`,
      expiry_date: `20${27 + (i % 4)}-${String((i % 12) + 1).padStart(2, '0')}-28`,
      stock,
      mrp,
      sale_rate: (mrp * 0.9).toFixed(2),
      gst_rate: [0, 5, 12, 18][i % 4],
      value: Math.round(stock * mrp * 100) / 100,
    });
  }
  return rows;
}

type Cells = string[];
const BARE_RIGHT = [false, false, false, true, true, true, true, true];

function bareCells(row: Row): Cells {
  return [
    row.name,
    row.code,
    formatDate(row.expiry_date),
    formatQty(row.stock),
    formatNumber(row.mrp),
    formatNumber(row.sale_rate),
    String(row.gst_rate),
    formatNumber(row.value),
  ];
}

interface BareState {
  hi: number;
  sortDir: 1 | -1 | 0;
}

// The baseline: no memo, every state change renders every row.
function BareTable({ rows, state }: { rows: { row: Row; cells: Cells }[]; state: BareState }) {
  const shown = state.sortDir === 0 ? rows : [...rows].sort((a, b) => state.sortDir * (a.row.mrp - b.row.mrp));
  return (
    <div className="dt">
      <div className="dt-scroll" tabIndex={0}>
        <table className="table">
          <thead>
            <tr>
              {COLUMNS.map((c) => (
                <th key={c.key}>{c.label as string}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map(({ row, cells }, i) => (
              <tr key={row.id} className={i === state.hi ? 'hi' : undefined}>
                {cells.map((text, c) => (
                  <td key={c} className={BARE_RIGHT[c] ? 'num' : undefined}>
                    {text}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

let setBare: Dispatch<SetStateAction<BareState>> = () => {};
const BareHost = memo(function BareHost({ rows }: { rows: { row: Row; cells: Cells }[] }) {
  const [state, setState] = useState<BareState>({ hi: -1, sortDir: 0 });
  setBare = setState;
  return <BareTable rows={rows} state={state} />;
});

const noop = () => {};
let root: Root | null = null;
let host: HTMLElement | null = null;
let data: Row[] = [];
let bare: { row: Row; cells: Cells }[] = [];

/** Resolves after the next frame has been painted. */
function painted(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/** Time of a step: `script` up to React's commit (its microtask included), `paint` up to the next painted frame. */
interface Timing {
  script: number;
  paint: number;
}

async function timed(step: () => void): Promise<Timing> {
  const t0 = performance.now();
  step();
  // React flushes a discrete event's update in a microtask queued during the event: this one runs after it.
  await new Promise<void>((resolve) => queueMicrotask(resolve));
  const script = performance.now() - t0;
  void document.body.offsetHeight;
  await painted();
  return { script, paint: performance.now() - t0 };
}

function unmount() {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

const bench = {
  setRows(n: number) {
    data = makeRows(n);
    bare = data.map((row) => ({ row, cells: bareCells(row) })); // preformatted, outside any timing
  },
  async mount(kind: 'table' | 'bare'): Promise<Timing> {
    unmount();
    await painted();
    host = document.createElement('div');
    host.style.width = '1200px';
    document.getElementById('root')!.appendChild(host);
    const r = createRoot(host);
    root = r;
    return timed(() =>
      flushSync(() =>
        r.render(
          kind === 'table' ? (
            <DataTable<Row> columns={COLUMNS} rows={data} localSearch onRowOpen={noop} maxHeight={600} />
          ) : (
            <BareHost rows={bare} />
          ),
        ),
      ),
    );
  },
  /** One highlight move: ArrowDown in the table's scrolling area, or a new `hi` for the bare table. */
  async move(kind: 'table' | 'bare'): Promise<Timing> {
    if (kind === 'table') {
      const area = host!.querySelector<HTMLElement>('.dt-scroll')!;
      area.focus();
      return timed(() => {
        area.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
      });
    }
    return timed(() => flushSync(() => setBare((s) => ({ ...s, hi: s.hi + 1 }))));
  },
  /** A sort click on the MRP header (ascending, then descending on the next call). */
  async sort(kind: 'table' | 'bare'): Promise<Timing> {
    if (kind === 'table') {
      const th = [...host!.querySelectorAll<HTMLElement>('th')].find((el) => el.textContent?.startsWith('MRP'))!;
      return timed(() => th.click());
    }
    return timed(() => flushSync(() => setBare((s) => ({ ...s, sortDir: s.sortDir === 1 ? -1 : 1 }))));
  },
  /** Rows drawn highlighted: a check that the move really happened. */
  highlighted(): number {
    return host?.querySelectorAll('tr.hi').length ?? 0;
  },
  firstCell(): string {
    return host?.querySelector('tbody td')?.textContent ?? '';
  },
};

declare global {
  interface Window {
    tableBench: typeof bench;
  }
}
window.tableBench = bench;
