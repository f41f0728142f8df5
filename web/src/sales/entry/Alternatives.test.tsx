// Substitutes on the billing screen against a fake Shop Server: the line's place, key, quantity
// and discount kept, the scheme fields dropped, the strength warning, and a refused pick.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { lineFromPick } from './bill';
import { useBill } from './bill-context';
import { NO_LINE_CHIP, NO_LINE_KEY, STRENGTH_WARNING, useAlternatives } from './Alternatives';
import { SEARCH_PLACEHOLDER, SalesEntryView } from './SalesEntryScreen';
import { testItem } from './test-items';


const PARACIP = testItem(1, 'Paracip 500');
const CROCIN = testItem(2, 'Crocin 500');

function alternative(id: number, name: string, sameStrength: boolean, stock = 30) {
  const item = testItem(id, name, stock, 31);
  return { ...item, batches: stock > 0 ? item.batches : [], stock, same_strength: sameStrength };
}

// Two lines, the second current: qty 3 at 10 % with a scheme's free units.
function Seed({ lines }: { lines: number }) {
  const { dispatch, setCurrentKey } = useBill();
  useEffect(() => {
    if (lines === 0) return;
    const first = lineFromPick(CROCIN, CROCIN.batches![0]);
    const line = { ...lineFromPick(PARACIP, PARACIP.batches![0]), quantity: 3, discount_percent: 10, free_qty: 1, scheme_id: 7 };
    dispatch({ type: 'addLine', line: first });
    dispatch({ type: 'addLine', line });
    setCurrentKey(line.key);
    // once, on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return null;
}

function Lines() {
  const { bill } = useBill();
  return <output data-testid="lines">{JSON.stringify(bill.lines)}</output>;
}
const lines = () => JSON.parse(screen.getByTestId('lines').textContent ?? '[]') as Record<string, unknown>[];

function Screen({ count }: { count: number }) {
  const alternatives = useAlternatives();
  return (
    <SalesEntryView {...alternatives.viewProps}>
      <Seed lines={count} />
      <Lines />
      {alternatives.parts}
    </SalesEntryView>
  );
}

async function open(rows: unknown[] | Route, count = 2) {
  const server = fakeServer({
    'GET /customers': { data: { data: [] } },
    'GET /doctors': { data: { data: [] } },
    'GET /items/1/alternatives': Array.isArray(rows) ? { data: { data: rows } } : rows,
  });
  render(
    <InTab permissions={['sales.create']} tab={{ moduleKey: 'sales-entry' }}>
      <Screen count={count} />
    </InTab>,
  );
  await waitFor(() => expect(screen.getByRole('combobox', { name: SEARCH_PLACEHOLDER })).toBeInTheDocument());
  if (count) await waitFor(() => expect(lines()).toHaveLength(count));
  const altG = () => act(async () => void fireEvent.keyDown(document.activeElement ?? document.body, { key: 'g', code: 'KeyG', altKey: true }));
  await altG();
  return { server, altG, user: userEvent.setup() };
}

afterEach(() => vi.restoreAllMocks());

describe('substitutes of the current line', () => {
  it('put the picked item in the same row and key with 3 at 10 %, without the old scheme', async () => {
    const { user } = await open([alternative(5, 'Dolo 500', true)]);
    const before = lines();
    const dialog = await screen.findByRole('dialog', { name: 'Alternatives for Paracip 500' });
    await within(dialog).findByText('Dolo 500');
    expect(within(dialog).queryByText('different strength')).toBeNull();
    await user.keyboard('{Enter}');
    const question = await screen.findByRole('dialog', { name: 'Substitute medicine' });
    expect(within(question).getByText('Substitute Paracip 500 with Dolo 500?')).toBeInTheDocument();
    expect(within(question).queryByText(STRENGTH_WARNING)).toBeNull();
    await user.click(within(question).getByRole('button', { name: 'Substitute' }));

    await waitFor(() => expect(lines()[1].name).toBe('Dolo 500'));
    const [first, replaced] = lines();
    expect(first).toEqual(before[0]);
    expect(replaced).toMatchObject({ key: before[1].key, item_id: 5, batch_id: 50, quantity: 3, discount_percent: 10 });
    expect(replaced.free_qty ?? 0).toBe(0);
    expect(replaced).not.toHaveProperty('scheme_id');
  });

  it('mark a different strength, warn in the question, and No leaves the line', async () => {
    const { server, altG, user } = await open([alternative(6, 'Paracip 650', false)]);
    const before = lines();
    const dialog = await screen.findByRole('dialog', { name: 'Alternatives for Paracip 500' });
    const badge = await within(dialog).findByText('different strength');
    expect(badge).toHaveAttribute('title', 'Strength / dosage differs from the original');
    await user.keyboard('{Enter}');
    const question = await screen.findByRole('dialog', { name: 'Substitute medicine' });
    expect(within(question).getByText(STRENGTH_WARNING)).toHaveClass('neg');
    await user.click(within(question).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(lines()).toEqual(before);

    // The answer is reused for a while: a second look asks the server nothing.
    await altG();
    await within(await screen.findByRole('dialog', { name: 'Alternatives for Paracip 500' })).findByText('Paracip 650');
    expect(server.callsTo('GET /items/1/alternatives')).toHaveLength(1);
  });

  it('refuse a substitute without stock with the no-stock toast, the line unchanged', async () => {
    const { user } = await open([alternative(7, 'Fevastin 500', true, 0)]);
    const before = lines();
    const dialog = await screen.findByRole('dialog', { name: 'Alternatives for Paracip 500' });
    expect(within(dialog).getByText('Fevastin 500').closest('tr')).toHaveClass('row-muted');
    await user.keyboard('{Enter}');
    await user.click(within(await screen.findByRole('dialog', { name: 'Substitute medicine' })).getByRole('button', { name: 'Substitute' }));
    expect(await screen.findByText('Fevastin 500: no stock available (stock 0).')).toBeInTheDocument();
    expect(lines()).toEqual(before);
  });

  it('say so when the item has none', async () => {
    await open([]);
    const dialog = await screen.findByRole('dialog', { name: 'Alternatives for Paracip 500' });
    expect(await within(dialog).findByText('No alternatives found for this item.')).toBeInTheDocument();
  });

  it('show a failed read with Retry, which reads again', async () => {
    let answers = 0;
    const { user } = await open(() =>
      (answers += 1) === 1 ? { status: 500, data: { message: 'Server busy.' } } : { data: { data: [alternative(5, 'Dolo 500', true)] } },
    );
    const dialog = await screen.findByRole('dialog', { name: 'Alternatives for Paracip 500' });
    expect(await within(dialog).findByText('Server busy.')).toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: 'Retry' }));
    expect(await within(dialog).findByText('Dolo 500')).toBeInTheDocument();
  });

  it('without a line ask for one, by key and by the chip', async () => {
    const { server, user } = await open([], 0);
    expect(await screen.findByText(NO_LINE_KEY)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /^Generic/ }));
    expect(await screen.findByText(NO_LINE_CHIP)).toBeInTheDocument();
    expect(server.callsTo('GET /items/1/alternatives')).toHaveLength(0);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
