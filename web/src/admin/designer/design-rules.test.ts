// The designer's editing rules: snapping, sizes, the undo stack, drags, keys and copies.
import { describe, expect, it } from 'vitest';
import { newLabelTemplate, type PrintTemplate, type TemplateElement } from '../../print';
import {
  KINDS,
  UNDO_LIMIT,
  copyBody,
  designReducer,
  designerKey,
  initialState,
  newElement,
  offsetEntry,
  saveBody,
  sizeEntry,
  snap,
  stepZoom,
  type DesignAction,
  type DesignState,
} from './design-rules';

const box = (id: string, x: number, y: number, w = 10, h = 5): TemplateElement => ({ id, type: 'rect', x, y, w, h, props: { border: 0.3 } });

function design(elements: TemplateElement[], w = 202, h = 140): PrintTemplate {
  return { ...newLabelTemplate(w, h), elements };
}

const run = (state: DesignState, ...actions: DesignAction[]) => actions.reduce(designReducer, state);
const selectedOn = (elements: TemplateElement[], id: string, w?: number, h?: number) =>
  run(initialState(design(elements, w, h)), { type: 'select', id });
const el = (state: DesignState, id: string) => state.design.elements.find((e) => e.id === id)!;

describe('snapping and sizes', () => {
  it.each([
    [10.2 + 1.22, true, 11.5],
    [10.2 + 1.22, false, 11.4],
    [11.24, true, 11],
    [11.25, true, 11.5],
    [0.15, false, 0.2],
  ])('%f with snapping %s lands on %f', (value, on, expected) => {
    expect(snap(value, on)).toBe(expected);
  });

  it('a move by 1.22 mm from x 10.2 lands on 11.5 snapped and 11.4 unsnapped', () => {
    for (const [on, x] of [[true, 11.5], [false, 11.4]] as const) {
      const state = run(initialState(design([box('a', 10.2, 10)])), { type: 'snap', on }, { type: 'dragStart', id: 'a', mode: 'move' }, { type: 'dragMove', dx: 1.22, dy: 0 });
      expect(el(state, 'a').x).toBe(x);
    }
  });

  it('a resize never goes below 0.3 mm', () => {
    const state = run(initialState(design([box('a', 5, 5, 4, 3)])), { type: 'dragStart', id: 'a', mode: 'resize' }, { type: 'dragMove', dx: -20, dy: -2.9 });
    expect([el(state, 'a').w, el(state, 'a').h]).toEqual([0.3, 0.3]);
    const keyed = run(selectedOn([box('b', 5, 5, 0.5, 0.5)], 'b'), { type: 'grow', dw: -2, dh: -0.5 });
    expect([el(keyed, 'b').w, el(keyed, 'b').h]).toEqual([0.3, 0.3]);
  });

  it('zoom moves in steps of 0.2 between 0.5 and 3', () => {
    expect(stepZoom(2.6, 1)).toBe(2.8);
    expect(stepZoom(3, 1)).toBe(3);
    expect(stepZoom(0.6, -1)).toBe(0.5);
  });

  it('typed sizes keep the old value when invalid; offsets read invalid as 0', () => {
    expect([sizeEntry('38', 50), sizeEntry('', 50), sizeEntry('abc', 50), sizeEntry('-3', 50), sizeEntry('0', 50)]).toEqual([38, 50, 50, 50, 50]);
    expect([offsetEntry('1.5'), offsetEntry('x'), offsetEntry('-0.5')]).toEqual([1.5, 0, -0.5]);
  });
});

describe('undo', () => {
  it('60 changes give back at most 50 steps', () => {
    let state = selectedOn([box('a', 0, 0)], 'a');
    for (let i = 0; i < 60; i++) state = designReducer(state, { type: 'nudge', dx: 0.5, dy: 0 });
    expect(el(state, 'a').x).toBe(30);
    let undone = 0;
    for (let i = 0; i < 70; i++) {
      const next = designReducer(state, { type: 'undo' });
      if (next === state) break;
      state = next;
      undone++;
    }
    expect(undone).toBe(UNDO_LIMIT);
    expect(el(state, 'a').x).toBe(5);
    expect(state.dirty).toBe(true);
  });

  it('a whole drag is one step, and a press that moves nothing is none', () => {
    const start = initialState(design([box('a', 10, 10)]));
    const clicked = run(start, { type: 'dragStart', id: 'a', mode: 'move' }, { type: 'dragMove', dx: 0.1, dy: 0 }, { type: 'dragEnd' });
    expect(clicked.undo).toHaveLength(0);
    expect(clicked.dirty).toBe(false);
    expect(clicked.selected).toBe('a');
    const dragged = run(
      start,
      { type: 'dragStart', id: 'a', mode: 'move' },
      { type: 'dragMove', dx: 1, dy: 0 },
      { type: 'dragMove', dx: 3, dy: 2 },
      { type: 'dragMove', dx: 5, dy: 4 },
      { type: 'dragEnd' },
    );
    expect([el(dragged, 'a').x, el(dragged, 'a').y]).toEqual([15, 14]);
    expect(dragged.undo).toHaveLength(1);
    const back = designReducer(dragged, { type: 'undo' });
    expect([el(back, 'a').x, el(back, 'a').y]).toEqual([10, 10]);
  });

  it('name, size, paper and opacity set the dirty flag without a step; undo keeps the flag', () => {
    const state = run(initialState(design([box('a', 10, 10)])), { type: 'quiet', change: (d) => ({ ...d, name: 'Shelf', background_opacity: 0.3 }) });
    expect(state.dirty).toBe(true);
    expect(state.undo).toHaveLength(0);
    expect(state.design.name).toBe('Shelf');
    const changed = run(state, { type: 'patch', id: 'a', patch: { props: { border: 1 } } }, { type: 'undo' });
    expect(changed.dirty).toBe(true);
    expect(el(changed, 'a').props.border).toBe(0.3);
  });

  it('a stored design is read with its defaults: number boxes, object props, unique ids, no stray entries', () => {
    const stored = {
      ...design([]),
      page_width_mm: '38',
      elements: [{ id: 'a', type: 'rect', x: '5', y: null, w: 'wide', h: 2, props: null }, 7, { id: 'a', type: 'text', x: 1, y: 1, w: 10, h: 5, props: { text: 'T' } }],
    } as unknown as PrintTemplate;
    const opened = designReducer(initialState(design([])), { type: 'open', design: stored });
    const [first, second] = opened.design.elements;
    expect(opened.design.elements).toHaveLength(2);
    expect([opened.design.page_width_mm, first.x, first.y, first.w, first.props]).toEqual([38, 5, 0, 0.3, {}]);
    expect(second.id).not.toBe('a');
    const moved = run(opened, { type: 'select', id: 'a' }, { type: 'nudge', dx: 0.5, dy: 0 });
    expect(el(moved, 'a').x).toBe(5.5);
  });

  it('steps taken before a save undo into the saved record, not into a design without its id', () => {
    const edited = run(selectedOn([box('a', 1, 1)], 'a'), { type: 'nudge', dx: 1, dy: 0 });
    const saved = designReducer(edited, { type: 'saved', design: { ...edited.design, id: 12 } });
    expect([saved.dirty, saved.undo.length]).toEqual([false, 1]);
    const back = designReducer(saved, { type: 'undo' });
    expect([back.design.id, el(back, 'a').x]).toEqual([12, 1]);
  });

  it('opening a saved design clears the stack, the selection and the dirty flag; a new page size leaves it dirty', () => {
    const busy = run(selectedOn([box('a', 1, 1)], 'a'), { type: 'nudge', dx: 1, dy: 0 });
    const opened = designReducer(busy, { type: 'open', design: { ...design([]), id: 7, elements: undefined as never, options: undefined as never } });
    expect([opened.undo.length, opened.selected, opened.dirty]).toEqual([0, null, false]);
    expect(opened.design.elements).toEqual([]);
    expect(opened.design.options).toEqual({ offset_x: 0, offset_y: 0, font_family: 'sans' });
    const fresh = designReducer(busy, { type: 'fresh', design: KINDS.label.fresh(38, 25), dirty: true });
    expect([fresh.undo.length, fresh.selected, fresh.dirty, fresh.design.page_width_mm]).toEqual([0, null, true, 38]);
  });
});

describe('keys', () => {
  const place = { typing: false, selected: 'a', canEdit: true };
  it.each([
    [{ key: 'ArrowRight' }, { type: 'nudge', dx: 0.5, dy: 0 }],
    [{ key: 'ArrowUp', shiftKey: true }, { type: 'nudge', dx: 0, dy: -2 }],
    [{ key: 'ArrowLeft', altKey: true }, { type: 'grow', dw: -0.5, dh: 0 }],
    [{ key: 'ArrowDown', altKey: true, shiftKey: true }, { type: 'grow', dw: 0, dh: 2 }],
    [{ key: 'Delete' }, { type: 'remove' }],
    [{ key: 'd', ctrlKey: true }, { type: 'duplicate', id: 'a' }],
    [{ key: 'D', metaKey: true }, { type: 'duplicate', id: 'a' }],
    [{ key: 'z', ctrlKey: true }, { type: 'undo' }],
    [{ key: 'a' }, null],
  ])('%o → %o', (press, action) => {
    expect(designerKey(press, place)).toEqual(action);
  });

  it('does nothing while typing, without the editing right, or (but undo) without a selection', () => {
    expect(designerKey({ key: 'ArrowRight' }, { ...place, typing: true })).toBeNull();
    expect(designerKey({ key: 'z', ctrlKey: true }, { ...place, typing: true })).toBeNull();
    expect(designerKey({ key: 'ArrowRight' }, { ...place, canEdit: false })).toBeNull();
    expect(designerKey({ key: 'd', ctrlKey: true }, { ...place, canEdit: false })).toBeNull();
    expect(designerKey({ key: 'Delete' }, { ...place, selected: null })).toBeNull();
    expect(designerKey({ key: 'z', ctrlKey: true }, { ...place, selected: null })).toEqual({ type: 'undo' });
  });

  it('arrows move by 0.5 mm (2 with Shift) and positions stay on tenths', () => {
    const state = run(selectedOn([box('a', 10.25, 3)], 'a'), { type: 'nudge', dx: 0.5, dy: 0 }, { type: 'nudge', dx: 0, dy: 2 });
    expect([el(state, 'a').x, el(state, 'a').y]).toEqual([10.8, 5]);
  });
});

describe('elements', () => {
  it('Ctrl+D at (190, 130) on a 202 × 140 page puts the selected copy at (192, 132)', () => {
    const state = run(selectedOn([box('a', 190, 130)], 'a'), { type: 'duplicate', id: 'a' });
    expect(state.design.elements).toHaveLength(2);
    const copy = state.design.elements[1];
    expect([copy.x, copy.y, copy.id === 'a', state.selected]).toEqual([192, 132, false, copy.id]);
    copy.props.border = 2;
    expect(el(state, 'a').props.border).toBe(0.3);
  });

  it.each([
    ['label', 'text', 50, 25, { x: 5, y: 7.5, w: 40, h: 5 }, { text: 'Text', fontSize: 7 }],
    ['label', 'field', 38, 25, { x: 2, y: 7.5, w: 34, h: 5 }, { field: 'label.item_name', fontSize: 7 }],
    ['bill', 'field', 202, 140, { x: 81, y: 65, w: 50, h: 5 }, { field: 'shop.name', fontSize: 9 }],
    ['label', 'barcode', 50, 12, { w: 40, h: 6 }, { field: 'label.barcode', symbology: 'code128' }],
    ['bill', 'qr', 202, 140, { w: 18, h: 18 }, { field: 'bill.invoice_no' }],
    ['label', 'qr', 50, 15, { w: 11, h: 11 }, { field: 'label.barcode' }],
    ['bill', 'items', 202, 140, { x: 4, y: 30, w: 194, h: 60 }, { fontSize: 8.5, rowHeight: 4.2, grid: 'rows' }],
    ['bill', 'totals', 202, 140, { w: 55, h: 16 }, { rows: ['gross', 'discount', 'net'] }],
  ] as const)('a new %s %s on %d × %d', (kind, type, w, h, place, props) => {
    const made = newElement(type, { kind, page_width_mm: w, page_height_mm: h });
    expect(made).toMatchObject({ type, ...place, props });
  });

  it('the label palette never offers the item table, totals or GST summary', () => {
    expect(KINDS.label.palette.map((p) => p.label)).toEqual(['Text', 'Data field', 'Line', 'Box', 'Image / logo', 'Barcode', 'QR code']);
    expect(KINDS.bill.palette).toHaveLength(10);
  });

  it('bring forward and send backward swap neighbours and stop at the ends', () => {
    const start = selectedOn([box('a', 0, 0), box('b', 0, 0), box('c', 0, 0)], 'b');
    const order = (s: DesignState) => s.design.elements.map((e) => e.id).join('');
    expect(order(designReducer(start, { type: 'reorder', direction: 1 }))).toBe('acb');
    expect(order(designReducer(start, { type: 'reorder', direction: -1 }))).toBe('bac');
    const top = run(start, { type: 'reorder', direction: 1 }, { type: 'reorder', direction: 1 });
    expect(order(top)).toBe('acb');
    expect(top.undo).toHaveLength(1);
  });

  it('saving leaves out the id; a copy is named "(copy)" and is not the default', () => {
    const saved = { ...design([]), id: 4, name: 'Shelf', is_default: true, created_at: 'x' } as PrintTemplate;
    expect('id' in saveBody(saved) || 'created_at' in saveBody(saved)).toBe(false);
    expect(copyBody(saved)).toMatchObject({ name: 'Shelf (copy)', is_default: false });
  });
});
