import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { KitProviders } from '../KitProviders';
import { Modal } from '../dialogs/Modal';
import { Combobox, defaultOption, type ComboOption, type ComboboxProps } from './Combobox';
import { ItemSearch } from './ItemSearch';

// Rendering with user-event is slow on a busy machine; the clock in these tests is fake anyway.

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const RAVI: ComboOption = { id: 5, label: 'Ravi Kumar', sub: '98450 00005' };
const ASHA: ComboOption = { id: 6, label: 'Asha Rao', sub: '' };

/** A fetcher whose answers the test gives, one search at a time. */
function controlledFetcher() {
  const asked: { search: string; answer: (options: ComboOption[] | Error) => Promise<void> }[] = [];
  const fetcher = vi.fn(
    (search: string) =>
      new Promise<ComboOption[]>((resolve, reject) => {
        asked.push({
          search,
          answer: async (options) => {
            if (options instanceof Error) reject(options);
            else resolve(options);
            await wait(0);
          },
        });
      }),
  );
  return { fetcher, asked };
}

function setup(props: Partial<ComboboxProps> = {}) {
  const onChange = vi.fn();
  const view = render(<Combobox aria-label="Customer" onChange={onChange} {...props} />);
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const input = screen.getByRole('combobox', { name: 'Customer' }) as HTMLInputElement;
  const labels = () => screen.queryAllByRole('option').map((o) => o.firstChild?.textContent);
  return { view, onChange, user, input, labels };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('Combobox: searching', () => {
  it('drops an older answer that arrives after a newer one', async () => {
    const { fetcher, asked } = controlledFetcher();
    const t = setup({ fetcher });
    await t.user.type(t.input, 'ra');
    await wait(200);
    expect(asked.map((a) => a.search)).toEqual(['', 'ra']);
    await asked[1].answer([RAVI]);
    await asked[0].answer([ASHA, RAVI]);
    expect(t.labels()).toEqual(['Ravi Kumar']);
  });

  it('asks the path with search, 15 a page and the params, again when the params change', async () => {
    const server = fakeServer({
      'GET /customers': (call) => ({
        data: { data: (call.params as { type?: string }).type === 'credit' ? [{ id: 2, code: 'C-2' }] : [{ id: 1, name: 'Ravi', phone: '98450' }] },
      }),
    });
    const t = setup({ path: '/customers', params: { type: 'retail' } });
    await t.user.click(t.input);
    await wait(0);
    expect(t.labels()).toEqual(['Ravi']);
    expect(screen.getByRole('option')).toHaveTextContent('Ravi 98450');

    t.view.rerender(<Combobox aria-label="Customer" path="/customers" params={{ type: 'credit' }} />);
    await wait(0);
    expect(server.callsTo('GET /customers').map((c) => c.params)).toEqual([
      { search: '', per_page: 15, type: 'retail' },
      { search: '', per_page: 15, type: 'credit' },
    ]);
    expect(screen.getByRole('option')).toHaveTextContent('2 C-2');
  });

  it('shows no options after a failed fetch', async () => {
    const { fetcher, asked } = controlledFetcher();
    const t = setup({ fetcher });
    await t.user.click(t.input);
    await asked[0].answer(new Error('offline'));
    expect(screen.getByRole('listbox')).toHaveTextContent('No matches');
  });

  it.each([
    [{ id: 1, name: 'Ravi', phone: '98450', code: 'R1' }, { label: 'Ravi', sub: '98450' }],
    [{ id: 2, label: 'Cash', code: 'C' }, { label: 'Cash', sub: 'C' }],
    [{ id: 3, sub: 'note' }, { label: '3', sub: 'note' }],
    [{ id: 4 }, { label: '4', sub: '' }],
  ])('maps the row %j by default', (row, expected) => {
    expect(defaultOption(row)).toEqual({ id: row.id, raw: row, ...expected });
  });
});

describe('Combobox: leaving and choosing', () => {
  it.each([
    ['Enter', '{Enter}'],
    ['leaving', '{Tab}'],
  ])('free text handed over by %s is trimmed', async (_name, keys) => {
    const { fetcher, asked } = controlledFetcher();
    const onFreeText = vi.fn();
    const t = setup({ fetcher, onFreeText });
    await t.user.type(t.input, '  Ravi  ');
    await wait(200);
    await asked[asked.length - 1].answer([RAVI]);
    await t.user.keyboard(keys);
    await wait(200);
    expect(onFreeText.mock.calls).toEqual([['Ravi']]);
    expect(t.onChange).not.toHaveBeenCalled();
    expect(t.input.value).toBe('Ravi');
  });

  it('without free-text mode the chosen label returns when the box is left', async () => {
    const { fetcher, asked } = controlledFetcher();
    const t = setup({ fetcher, value: 6, valueLabel: 'Asha Rao' });
    expect(t.input.value).toBe('Asha Rao');
    await t.user.type(t.input, 'xyz');
    await wait(200);
    await asked[asked.length - 1].answer([]);
    await t.user.tab();
    await wait(200);
    expect(t.input.value).toBe('Asha Rao');
    expect(t.onChange).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('Tab on a highlighted option in free-text mode chooses it and does not also hand free text', async () => {
    const { fetcher, asked } = controlledFetcher();
    const onFreeText = vi.fn();
    const t = setup({ fetcher, onFreeText });
    await t.user.type(t.input, 'ra');
    await wait(200);
    await asked[asked.length - 1].answer([RAVI, ASHA]);
    await t.user.keyboard('{ArrowDown}{Tab}');
    await wait(200);
    expect(t.onChange.mock.calls).toEqual([[5, RAVI]]);
    expect(onFreeText).not.toHaveBeenCalled();
    expect(t.input.value).toBe('Ravi Kumar');
    expect(document.activeElement).not.toBe(t.input);
  });

  it('Enter chooses the first option outside free-text mode; the clear button chooses nothing', async () => {
    const { fetcher, asked } = controlledFetcher();
    const t = setup({ fetcher });
    await t.user.type(t.input, 'a');
    await wait(200);
    await asked[asked.length - 1].answer([ASHA, RAVI]);
    await t.user.keyboard('{Enter}');
    expect(t.onChange.mock.calls).toEqual([[6, ASHA]]);
    expect(t.input.value).toBe('Asha Rao');

    t.view.rerender(<Combobox aria-label="Customer" onChange={t.onChange} fetcher={fetcher} value={6} valueLabel="Asha Rao" />);
    await t.user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(t.onChange.mock.calls[1]).toEqual([null, null]);
    expect(t.input.value).toBe('');
  });

  it('keeps a chosen label while the caller stores the id, and empties it when the caller empties the value', async () => {
    const { fetcher, asked } = controlledFetcher();
    const t = setup({ fetcher });
    await t.user.type(t.input, 'r');
    await wait(200);
    await asked[asked.length - 1].answer([RAVI]);
    await t.user.keyboard('{Enter}');
    t.view.rerender(<Combobox aria-label="Customer" onChange={t.onChange} fetcher={fetcher} value={5} />);
    expect(t.input.value).toBe('Ravi Kumar');
    t.view.rerender(<Combobox aria-label="Customer" onChange={t.onChange} fetcher={fetcher} value={null} />);
    expect(t.input.value).toBe('');
  });
});

describe('Esc in an open list inside a dialog', () => {
  it.each([
    ['Combobox', () => <Combobox aria-label="Picker" fetcher={async () => [RAVI]} />],
    ['ItemSearch', () => <ItemSearch onPick={() => {}} placeholder="Picker" />],
  ])('%s: the first Esc closes only the list, the second the dialog', async (name, picker) => {
    fakeServer({ 'GET /items/lookup': { data: { data: [{ id: 1, name: 'Ravi drops', stock: 1, batches: [] }] } } });
    const onClose = vi.fn();
    render(
      <KitProviders>
        <Modal open onClose={onClose} title="Pick">
          {picker()}
        </Modal>
      </KitProviders>,
    );
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const input = screen.getByRole('combobox', { name: 'Picker' });
    await user.type(input, 'ra');
    await wait(300);
    expect(input).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByText(name === 'Combobox' ? 'Ravi Kumar' : 'Ravi drops')).toBeInTheDocument();

    await user.keyboard('{Escape}');
    expect(input).toHaveAttribute('aria-expanded', 'false');
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
