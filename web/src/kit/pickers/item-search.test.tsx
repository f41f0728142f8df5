import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_ANSWER_TEXT } from '../../core/http';
import type { ItemLookupHit } from '../../core/records';
import { fakeServer, type Reply } from '../../../test/fake-server';
import { isExactHit } from './catalog';
import { ItemSearch, type ItemSearchHandle } from './ItemSearch';

// Rendering with user-event is slow on a busy machine; the clock in these tests is fake anyway.

// Each lookup waits until the test answers it, so the order of answers is the test's choice.
interface Pending {
  q: string;
  params: Record<string, unknown>;
  answer: (reply: Reply) => Promise<void>;
}

function hit(over: Partial<ItemLookupHit> = {}): ItemLookupHit {
  return {
    id: 11,
    name: 'Paracip 500',
    code: 'PCM-500',
    barcode: '8901000000011',
    composition: 'Paracetamol 500mg',
    generic_name: null,
    manufacturer_name: 'Cipla',
    pack_size: '10s',
    schedule: null,
    prescription_required: false,
    gst_rate: 12,
    mrp: '30.50',
    sale_rate: '29.00',
    rack: 'A1',
    stock: '120',
    batches: [{ id: 901, batch_no: 'B-77x', barcode: '8909000000901', expiry_date: '2027-06-30', quantity: 120, mrp: 30.5, sale_rate: 29, cost: 20 }],
    ...over,
  };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function setup(props: Partial<Parameters<typeof ItemSearch>[0]> = {}) {
  const pending: Pending[] = [];
  const server = fakeServer({
    'GET /items/lookup': (call) =>
      new Promise<Reply>((resolve) => {
        pending.push({
          q: String((call.params as Record<string, unknown>).q),
          params: call.params as Record<string, unknown>,
          answer: async (reply) => {
            resolve(reply);
            await flush();
          },
        });
      }),
  });
  const onPick = vi.fn();
  const ref = createRef<ItemSearchHandle>();
  render(<ItemSearch ref={ref} onPick={onPick} {...props} />);
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const input = screen.getByRole('combobox') as HTMLInputElement;
  const list = () => document.querySelector('.item-search-list');
  const rows = () => [...document.querySelectorAll<HTMLTableRowElement>('.item-search-list tbody tr')];
  return { server, pending, onPick, ref, user, input, list, rows };
}

beforeEach(() => {
  vi.useFakeTimers();
  // Testing Library's async act waits on a zero timeout, advancing it only through a global
  // `jest`; lend it the fake clock so user-event runs under fake timers.
  vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('ItemSearch: Enter before the typing pause (scanner)', () => {
  it.each([
    ['a batch barcode', '8909000000901'],
    ['a batch number in another case', 'b-77X'],
    ['a barcode', '8901000000011'],
    ['a code in another case', 'pcm-500'],
  ])('%s picks the item at once with exact true', async (_name, typed) => {
    const t = setup({ params: { include_empty: 1 } });
    await t.user.type(t.input, `${typed}{Enter}`);
    expect(t.pending.map((p) => p.q)).toEqual([typed]);
    expect(t.pending[0].params).toEqual({ include_empty: 1, q: typed, limit: 15 });
    await t.pending[0].answer({ data: { data: [hit()] } });

    expect(t.onPick).toHaveBeenCalledTimes(1);
    expect(t.onPick.mock.calls[0][0].id).toBe(11);
    expect(t.onPick.mock.calls[0][1]).toEqual({ query: typed, exact: true });
    expect(t.input.value).toBe('');
    expect(t.list()).toBeNull();

    // The pause of the scanned text has passed: nothing searches or reopens.
    await wait(1000);
    expect(t.pending).toHaveLength(1);
    expect(t.list()).toBeNull();
    expect(t.input).toHaveAttribute('aria-expanded', 'false');
  });

  it('a partial name searches once more and only opens the list', async () => {
    const t = setup();
    await t.user.type(t.input, 'parac');
    await wait(150);
    expect(t.pending.map((p) => p.q)).toEqual(['parac']);
    await t.user.keyboard('{Enter}');
    expect(t.pending.map((p) => p.q)).toEqual(['parac', 'parac']);
    await t.pending[0].answer({ data: { data: [hit(), hit({ id: 12, name: 'Paracip 650' })] } });
    await t.pending[1].answer({ data: { data: [hit(), hit({ id: 12, name: 'Paracip 650' })] } });

    expect(t.onPick).not.toHaveBeenCalled();
    expect(t.rows()).toHaveLength(2);
    expect(t.input.value).toBe('parac');

    // The list now shows this text's answer: Enter picks the highlighted row, not by code.
    await t.user.keyboard('{ArrowDown}{Enter}');
    expect(t.onPick).toHaveBeenCalledTimes(1);
    expect(t.onPick.mock.calls[0][0].id).toBe(12);
    expect(t.onPick.mock.calls[0][1]).toEqual({ query: 'parac', exact: false });
    expect(t.pending).toHaveLength(2);
  });

  it('Enter with an empty text does nothing', async () => {
    const t = setup();
    await t.user.type(t.input, '   {Enter}');
    await wait(500);
    expect(t.pending).toHaveLength(0);
    expect(t.onPick).not.toHaveBeenCalled();
  });
});

describe('ItemSearch: answers out of order', () => {
  it('ignores an older answer, its error and its busy state', async () => {
    const t = setup();
    await t.user.type(t.input, 'para');
    await wait(150);
    await t.user.type(t.input, 'c');
    await wait(150);
    expect(t.pending.map((p) => p.q)).toEqual(['para', 'parac']);

    await t.pending[0].answer({ status: 500, data: { message: 'Old search failed' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(t.input).toHaveAttribute('aria-busy', 'true');
    expect(t.rows()).toHaveLength(0);

    await t.pending[1].answer({ data: { data: [hit()] } });
    expect(t.input).toHaveAttribute('aria-busy', 'false');
    expect(t.rows()).toHaveLength(1);

    // The same holds when the old one answers last, with rows of its own.
    await t.user.type(t.input, 'i');
    await wait(150);
    await t.user.type(t.input, 'p');
    await wait(150);
    await t.pending[3].answer({ data: { data: [hit({ id: 30, name: 'Paracip 500 new' })] } });
    await t.pending[2].answer({ status: 500, data: { message: 'Old search failed' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(t.rows().map((r) => r.querySelector('b')?.textContent)).toEqual(['Paracip 500 new']);
  });

  it.each([
    ['no rows', { data: { data: [], catalog: [] } }, 'No items match “zzz”.'],
    ['a failure with a message', { status: 500, data: { message: 'Index is rebuilding' } }, 'Index is rebuilding'],
    ['no answer', 'no-answer' as const, NO_ANSWER_TEXT],
  ])('shows %s in the list', async (_name, reply, text) => {
    const t = setup();
    await t.user.type(t.input, 'zzz');
    await wait(150);
    await t.pending[0].answer(reply);
    expect(t.list()).toHaveTextContent(text);
    expect(t.rows()).toHaveLength(0);
  });

  it('an emptied box clears the list and forgets a running search', async () => {
    const t = setup();
    await t.user.type(t.input, 'para');
    await wait(150);
    await t.user.clear(t.input);
    await t.pending[0].answer({ data: { data: [hit()] } });
    await t.user.type(t.input, 'p');
    expect(t.rows()).toHaveLength(0);
    expect(t.input).toHaveAttribute('aria-expanded', 'false');
  });
});

describe('ItemSearch: the mouse and the focus', () => {
  it('a mouse press picks the row before the 150 ms blur close', async () => {
    const t = setup();
    await t.user.type(t.input, 'para');
    await wait(150);
    await t.pending[0].answer({ data: { data: [hit(), hit({ id: 12, name: 'Paracip 650' })] } });
    // A slow click: the button stays down past the blur close.
    await t.user.pointer({ keys: '[MouseLeft>]', target: t.rows()[1] });
    await wait(200);
    await t.user.pointer({ keys: '[/MouseLeft]' });
    expect(t.onPick).toHaveBeenCalledTimes(1);
    expect(t.onPick.mock.calls[0][0].id).toBe(12);
    expect(document.activeElement).toBe(t.input);
  });

  it('closes 150 ms after leaving and reopens on focus with text', async () => {
    const t = setup();
    await t.user.type(t.input, 'para');
    await wait(150);
    await t.pending[0].answer({ data: { data: [hit()] } });
    act(() => t.input.blur());
    expect(t.list()).not.toBeNull();
    await wait(150);
    expect(t.list()).toBeNull();
    act(() => t.ref.current?.focus());
    expect(t.list()).not.toBeNull();
    expect(t.input.selectionStart).toBe(0);
    expect(t.input.selectionEnd).toBe(4);
    act(() => t.ref.current?.clear());
    expect(t.input.value).toBe('');
    expect(t.list()).toBeNull();

    // Cleared by the screen while the pause of new text runs: that text is never searched.
    await t.user.type(t.input, 'dolo');
    act(() => t.ref.current?.clear());
    await wait(300);
    expect(t.pending.map((p) => p.q)).toEqual(['para']);
  });
});

describe('ItemSearch: catalogue medicines', () => {
  const catalogAnswer = {
    data: {
      data: [hit({ id: 12, name: 'Dolo 650', stock: 0, batches: [] })],
      catalog: [{ catalog_id: 77, name: 'Dolokind 650', composition: 'Paracetamol', manufacturer: 'Mankind', pack: '15s', gst_rate: 12, mrp: '33.00' }],
    },
  };

  it('shows a catalogue hit with stock 0 unmuted and hands the adopted item with a positive id', async () => {
    const t = setup();
    t.server.routes['POST /items/adopt'] = { status: 201, data: { data: { id: 501, name: 'Dolokind 650', catalog_id: 77 } } };
    await t.user.type(t.input, 'dolo');
    await wait(150);
    await t.pending[0].answer(catalogAnswer);

    const [shop, catalog] = t.rows();
    expect(shop).toHaveClass('row-muted');
    expect(catalog).not.toHaveClass('row-muted');
    expect(within(catalog).getByText('Catalogue')).toHaveAttribute(
      'title',
      'From the Quillmere catalogue - added to your shop when you pick it',
    );
    expect(catalog.cells[3]).toHaveTextContent(/^0$/);
    expect(catalog.cells[5]).toHaveTextContent('33.00');

    await t.user.keyboard('{ArrowDown}{Enter}');
    await flush();
    expect(t.server.callsTo('POST /items/adopt').map((c) => c.body)).toEqual([{ catalog_id: 77 }]);
    expect(t.onPick).toHaveBeenCalledTimes(1);
    const [item, info] = t.onPick.mock.calls[0];
    expect(item).toMatchObject({ id: 501, name: 'Dolokind 650', stock: 0, batches: [], sale_rate: '33.00' });
    expect(info).toEqual({ query: 'dolo', exact: false });
    expect(t.input.value).toBe('');
  });

  it.each([
    ['the server message', { status: 500, data: { message: 'Catalogue is offline' } }, 'Catalogue is offline'],
    ['the fallback for an answer without data', { status: 200, data: {} }, 'Could not add this medicine'],
    ['the fallback for an item without an id', { status: 200, data: { data: { name: 'Dolokind 650' } } }, 'Could not add this medicine'],
  ])('a failed adoption keeps the text and the list and shows %s', async (_name, reply, text) => {
    const t = setup();
    t.server.routes['POST /items/adopt'] = reply;
    await t.user.type(t.input, 'dolo');
    await wait(150);
    await t.pending[0].answer(catalogAnswer);
    await t.user.keyboard('{ArrowDown}{Enter}');
    await flush();

    expect(t.onPick).not.toHaveBeenCalled();
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(t.input.value).toBe('dolo');
    expect(t.rows()).toHaveLength(2);

    // Enter again tries the same medicine once more, without searching again.
    t.server.routes['POST /items/adopt'] = { status: 201, data: { data: { id: 501, name: 'Dolokind 650' } } };
    await t.user.keyboard('{Enter}');
    await flush();
    expect(t.server.callsTo('POST /items/adopt')).toHaveLength(2);
    expect(t.pending).toHaveLength(1);
    expect(t.onPick.mock.calls[0][0].id).toBe(501);
  });

  it('picks a catalogue hit once when it is pressed twice during the adoption', async () => {
    const t = setup();
    let release: (r: Reply) => void = () => {};
    t.server.routes['POST /items/adopt'] = () => new Promise<Reply>((resolve) => (release = resolve));
    await t.user.type(t.input, 'dolo');
    await wait(150);
    await t.pending[0].answer(catalogAnswer);
    await t.user.click(t.rows()[1]);
    await t.user.click(t.rows()[1]);
    expect(t.input).toHaveAttribute('aria-busy', 'true');
    release({ data: { data: { id: 501, name: 'Dolokind 650' } } });
    await flush();
    expect(t.server.callsTo('POST /items/adopt')).toHaveLength(1);
    expect(t.onPick).toHaveBeenCalledTimes(1);
  });
});

describe('isExactHit', () => {
  it.each([
    ['matched batch from the server', hit({ matched_batch_id: 901 }), 'anything', true],
    ['code ignoring case', hit(), ' Pcm-500 ', true],
    ['name is not exact', hit(), 'paracip 500', false],
    ['part of a barcode is not exact', hit(), '8901000', false],
    ['empty text', hit({ matched_batch_id: 901 }), '  ', false],
    ['missing codes never match empty', hit({ code: null, barcode: '', batches: [] }), 'x', false],
  ])('%s', (_name, item, text, expected) => {
    expect(isExactHit(item, text)).toBe(expected);
  });
});
