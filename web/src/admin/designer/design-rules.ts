// The rules of the bill and label designer: the editing state with its undo stack, new
// elements, drags, nudges, copies and the keys. Everything here is pure; the screen only
// dispatches actions and draws the state.
import {
  BILL_FIELDS,
  BILL_PAGE_PRESETS,
  LABEL_FIELDS,
  LABEL_PAGE_PRESETS,
  fitColumns,
  newBillTemplate,
  newElementId,
  newLabelTemplate,
  type CatalogueField,
  type ElementType,
  type PagePreset,
  type PrintTemplate,
  type TemplateElement,
  type TemplateKind,
} from '../../print';

/** CSS pixels per millimetre at zoom 1. */
export const MM_TO_PX = 3.7795;
export const UNDO_LIMIT = 50;
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.2;
export const MIN_SIZE = 0.3;

export interface PaletteEntry {
  type: ElementType;
  label: string;
}

const PALETTE: readonly PaletteEntry[] = [
  { type: 'text', label: 'Text' },
  { type: 'field', label: 'Data field' },
  { type: 'line', label: 'Line' },
  { type: 'rect', label: 'Box' },
  { type: 'items', label: 'Item table' },
  { type: 'totals', label: 'Totals' },
  { type: 'gst_summary', label: 'GST summary' },
  { type: 'image', label: 'Image / logo' },
  { type: 'barcode', label: 'Barcode' },
  { type: 'qr', label: 'QR code' },
];

const BILL_ONLY = new Set<string>(['items', 'totals', 'gst_summary']);

export interface KindSetup {
  title: string;
  sub: string;
  startZoom: number;
  fields: readonly CatalogueField[];
  presets: readonly PagePreset[];
  palette: readonly PaletteEntry[];
  fresh: (width?: number, height?: number) => PrintTemplate;
  saved: string;
}

export const KINDS: Readonly<Record<TemplateKind, KindSetup>> = {
  bill: {
    title: 'Bill Designer',
    sub: 'Draw your own bill - or upload a photo of your pre-printed bill and place the fields on it',
    startZoom: 1.4,
    fields: BILL_FIELDS,
    presets: BILL_PAGE_PRESETS,
    palette: PALETTE,
    fresh: (w, h) => newBillTemplate(w, h),
    saved: 'Design saved. Choose it in Bill Format → Custom to print bills with it.',
  },
  label: {
    title: 'Label Designer',
    sub: 'Barcode, price, shelf and rack labels - drag, resize, choose barcode type and QR',
    startZoom: 2.6,
    fields: LABEL_FIELDS,
    presets: LABEL_PAGE_PRESETS,
    palette: PALETTE.filter((entry) => !BILL_ONLY.has(entry.type)),
    fresh: (w, h) => newLabelTemplate(w, h),
    saved: 'Label design saved. Choose it in Label Printing.',
  },
};

/** Rounds to tenths of a millimetre, away from binary fractions (11.399999 → 11.4). */
export const tenth = (value: number): number => Math.round(value * 10) / 10;

/** To the nearest 0.5 mm with snapping on, else to 0.1 mm. */
export function snap(value: number, on: boolean): number {
  return on ? Math.round(value * 2) / 2 : tenth(value);
}

/** The next zoom in or out, kept within 0.5 and 3. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom + direction * ZOOM_STEP)) * 10) / 10;
}

/** A new element of a kind on a design, placed near the middle of the page. */
export function newElement(type: ElementType, design: Pick<PrintTemplate, 'kind' | 'page_width_mm' | 'page_height_mm'>): TemplateElement {
  const W = design.page_width_mm;
  const H = design.page_height_mm;
  const label = design.kind === 'label';
  const font = label ? 7 : 9;
  const at = (w: number, h: number, props: Record<string, unknown>, x = Math.max(2, W / 2 - 20), y = Math.max(2, H / 2 - 5)) => ({
    id: newElementId(),
    type,
    x,
    y,
    w,
    h,
    props,
  });
  switch (type) {
    case 'text':
      return at(Math.min(40, W - 4), 5, { text: 'Text', fontSize: font });
    case 'field':
      return at(Math.min(50, W - 4), 5, { field: label ? 'label.item_name' : 'shop.name', fontSize: font });
    case 'line':
      return at(60, 0.3, { border: 0.3 });
    case 'rect':
      return at(40, 20, { border: 0.3 });
    case 'image':
      return at(25, 15, { src: 'logo' });
    case 'barcode':
      return at(Math.min(40, W - 4), Math.min(10, H / 2), {
        field: label ? 'label.barcode' : 'bill.number',
        symbology: 'code128',
      });
    case 'qr': {
      const side = Math.min(18, H - 4);
      return at(side, side, { field: label ? 'label.barcode' : 'bill.invoice_no' });
    }
    case 'items':
      return at(
        W - 8,
        60,
        {
          fontSize: 8.5,
          rowHeight: 4.2,
          showHeader: true,
          grid: 'rows',
          columns: fitColumns(['qty', 'pack', 'name', 'batch', 'expiry', 'rate', 'amount'], W - 8),
        },
        4,
        30,
      );
    case 'gst_summary':
      return at(90, 16, { fontSize: 7.5 });
    case 'totals':
      return at(55, 16, { fontSize: 10, rows: ['gross', 'discount', 'net'] });
    default:
      return at(40, 5, {});
  }
}

// ---- The editing state ----

export interface Drag {
  id: string;
  mode: 'move' | 'resize';
  start: TemplateElement;
  /** Whether this drag has pushed its one undo step yet. */
  pushed: boolean;
}

export interface DesignState {
  design: PrintTemplate;
  selected: string | null;
  snap: boolean;
  dirty: boolean;
  undo: PrintTemplate[];
  drag: Drag | null;
}

export function initialState(design: PrintTemplate): DesignState {
  return { design, selected: null, snap: true, dirty: false, undo: [], drag: null };
}

const finite = (value: unknown, fallback: number): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : fallback;
};

/** A stored element with its defaults: numbers for its box, an object for its props, an id. */
function storedElement(raw: unknown): TemplateElement | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const el = raw as Partial<TemplateElement>;
  return {
    id: typeof el.id === 'string' && el.id !== '' ? el.id : newElementId(),
    type: typeof el.type === 'string' ? el.type : 'text',
    x: finite(el.x, 0),
    y: finite(el.y, 0),
    w: Math.max(MIN_SIZE, finite(el.w, MIN_SIZE)),
    h: Math.max(0, finite(el.h, MIN_SIZE)),
    props: el.props && typeof el.props === 'object' && !Array.isArray(el.props) ? el.props : {},
  };
}

/** A template as it is edited: absent elements and options read as empty, elements with their defaults. */
export function editable(template: PrintTemplate): PrintTemplate {
  const elements = Array.isArray(template.elements) ? template.elements.map(storedElement).filter((el): el is TemplateElement => el !== null) : [];
  const ids = new Set<string>();
  for (const el of elements) {
    if (ids.has(el.id)) el.id = newElementId();
    ids.add(el.id);
  }
  return {
    ...template,
    page_width_mm: finite(template.page_width_mm, 50),
    page_height_mm: finite(template.page_height_mm, 25),
    name: typeof template.name === 'string' ? template.name : '',
    page_css: typeof template.page_css === 'string' ? template.page_css : '',
    background_opacity: Math.min(1, Math.max(0.1, finite(template.background_opacity, 0.5))),
    elements,
    options: { ...{ offset_x: 0, offset_y: 0, font_family: 'sans' }, ...((template.options ?? {}) as Partial<PrintTemplate['options']>) },
  };
}

export type ElementPatch = Partial<Pick<TemplateElement, 'x' | 'y' | 'w' | 'h'>> & { props?: Record<string, unknown> };

export type DesignAction =
  /** A saved design opened: no undo, no selection, clean. */
  | { type: 'open'; design: PrintTemplate }
  /** A starting design: a new page size (dirty) or after a delete (clean). */
  | { type: 'fresh'; design: PrintTemplate; dirty: boolean }
  /** The server's answer to a save. */
  | { type: 'saved'; design: PrintTemplate }
  /** A change of the design: one undo step. */
  | { type: 'change'; change: (design: PrintTemplate) => PrintTemplate }
  /** Name, size, paper or opacity: dirty without an undo step. */
  | { type: 'quiet'; change: (design: PrintTemplate) => PrintTemplate }
  | { type: 'patch'; id: string; patch: ElementPatch }
  | { type: 'add'; element: TemplateElement }
  | { type: 'select'; id: string | null }
  | { type: 'remove' }
  | { type: 'duplicate'; id: string }
  | { type: 'reorder'; direction: 1 | -1 }
  | { type: 'nudge'; dx: number; dy: number }
  | { type: 'grow'; dw: number; dh: number }
  | { type: 'dragStart'; id: string; mode: 'move' | 'resize' }
  /** The pointer's offset from where the drag began, in mm. */
  | { type: 'dragMove'; dx: number; dy: number }
  | { type: 'dragEnd' }
  | { type: 'undo' }
  | { type: 'snap'; on: boolean };

function pushed(state: DesignState): PrintTemplate[] {
  const undo = [...state.undo, state.design];
  return undo.length > UNDO_LIMIT ? undo.slice(undo.length - UNDO_LIMIT) : undo;
}

function changed(state: DesignState, design: PrintTemplate): DesignState {
  return { ...state, design, undo: pushed(state), dirty: true };
}

function mapElement(design: PrintTemplate, id: string, f: (el: TemplateElement) => TemplateElement): PrintTemplate {
  return { ...design, elements: design.elements.map((el) => (el.id === id ? f(el) : el)) };
}

function selectedElement(state: DesignState): TemplateElement | null {
  return state.design.elements.find((el) => el.id === state.selected) ?? null;
}

function applyPatch(el: TemplateElement, patch: ElementPatch): TemplateElement {
  const { props, ...place } = patch;
  return { ...el, ...place, props: props ? { ...el.props, ...props } : el.props };
}

export function designReducer(state: DesignState, action: DesignAction): DesignState {
  switch (action.type) {
    case 'open':
      return { ...state, design: editable(action.design), selected: null, undo: [], dirty: false, drag: null };
    case 'fresh':
      return { ...state, design: action.design, selected: null, undo: [], dirty: action.dirty, drag: null };
    case 'saved': {
      // Earlier steps now belong to the saved record: an undo must not bring back a design
      // without its id (the next save would post a second copy) or with the original's id
      // after "Save as copy".
      const design = editable(action.design);
      return { ...state, design, dirty: false, undo: state.undo.map((step) => ({ ...step, id: design.id })) };
    }
    case 'change':
      return changed(state, action.change(state.design));
    case 'quiet':
      return { ...state, design: action.change(state.design), dirty: true };
    case 'patch':
      return changed(state, mapElement(state.design, action.id, (el) => applyPatch(el, action.patch)));
    case 'add':
      return { ...changed(state, { ...state.design, elements: [...state.design.elements, action.element] }), selected: action.element.id };
    case 'select':
      return { ...state, selected: action.id };
    case 'remove': {
      if (!selectedElement(state)) return state;
      const design = { ...state.design, elements: state.design.elements.filter((el) => el.id !== state.selected) };
      return { ...changed(state, design), selected: null };
    }
    case 'duplicate': {
      const source = state.design.elements.find((el) => el.id === action.id);
      if (!source) return state;
      const copy: TemplateElement = { ...source, id: newElementId(), x: source.x + 2, y: source.y + 2, props: { ...source.props } };
      return { ...changed(state, { ...state.design, elements: [...state.design.elements, copy] }), selected: copy.id };
    }
    case 'reorder': {
      const list = state.design.elements;
      const at = list.findIndex((el) => el.id === state.selected);
      const to = at + action.direction;
      if (at < 0 || to < 0 || to >= list.length) return state;
      const elements = [...list];
      [elements[at], elements[to]] = [elements[to], elements[at]];
      return changed(state, { ...state.design, elements });
    }
    case 'nudge': {
      const el = selectedElement(state);
      if (!el) return state;
      return changed(state, mapElement(state.design, el.id, (e) => ({ ...e, x: tenth(e.x + action.dx), y: tenth(e.y + action.dy) })));
    }
    case 'grow': {
      const el = selectedElement(state);
      if (!el) return state;
      return changed(
        state,
        mapElement(state.design, el.id, (e) => ({
          ...e,
          w: Math.max(MIN_SIZE, tenth(e.w + action.dw)),
          h: Math.max(MIN_SIZE, tenth(e.h + action.dh)),
        })),
      );
    }
    case 'dragStart': {
      const start = state.design.elements.find((el) => el.id === action.id);
      if (!start) return state;
      return { ...state, selected: action.id, drag: { id: action.id, mode: action.mode, start, pushed: false } };
    }
    case 'dragMove': {
      const drag = state.drag;
      if (!drag) return state;
      const { start } = drag;
      const next =
        drag.mode === 'move'
          ? { x: snap(start.x + action.dx, state.snap), y: snap(start.y + action.dy, state.snap) }
          : {
              w: Math.max(MIN_SIZE, snap(start.w + action.dx, state.snap)),
              h: Math.max(MIN_SIZE, snap(start.h + action.dy, state.snap)),
            };
      const current = state.design.elements.find((el) => el.id === drag.id);
      if (!current || Object.entries(next).every(([key, value]) => current[key as 'x'] === value)) return state;
      const design = mapElement(state.design, drag.id, (el) => ({ ...el, ...next }));
      // The whole drag is one undo step: the design as it was when the pointer first moved it.
      if (drag.pushed) return { ...state, design };
      return { ...changed(state, design), drag: { ...drag, pushed: true } };
    }
    case 'dragEnd':
      return state.drag ? { ...state, drag: null } : state;
    case 'undo': {
      if (state.undo.length === 0) return state;
      const design = state.undo[state.undo.length - 1];
      const selected = design.elements.some((el) => el.id === state.selected) ? state.selected : null;
      return { ...state, design, undo: state.undo.slice(0, -1), selected, drag: null };
    }
    case 'snap':
      return { ...state, snap: action.on };
    default:
      return state;
  }
}

// ---- Keys ----

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

export interface KeyPlace {
  /** The key was pressed in an input, a text area or a select. */
  typing: boolean;
  selected: string | null;
  canEdit: boolean;
}

const ARROWS: Readonly<Record<string, [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** Whether a key press comes from a field the user types in. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const tag = (target as { tagName?: unknown } | null)?.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (target as { isContentEditable?: boolean } | null)?.isContentEditable === true;
}

/** What a key does on the canvas, or null when it does nothing here. */
export function designerKey(press: KeyPress, place: KeyPlace): DesignAction | null {
  if (place.typing || !place.canEdit) return null;
  const command = press.ctrlKey === true || press.metaKey === true;
  const letter = press.key.toLowerCase();
  if (command && letter === 'z' && !press.shiftKey) return { type: 'undo' };
  if (!place.selected) return null;
  if (command && letter === 'd') return { type: 'duplicate', id: place.selected };
  if (command) return null;
  if (press.key === 'Delete') return { type: 'remove' };
  const arrow = ARROWS[press.key];
  if (!arrow) return null;
  const step = press.shiftKey ? 2 : 0.5;
  return press.altKey
    ? { type: 'grow', dw: arrow[0] * step, dh: arrow[1] * step }
    : { type: 'nudge', dx: arrow[0] * step, dy: arrow[1] * step };
}

// ---- Saving ----

/** The body of a save: the design without its id (and without what the server stamps). */
export function saveBody(design: PrintTemplate): Omit<PrintTemplate, 'id'> {
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  const { id, created_at, updated_at, ...rest } = design as PrintTemplate & { created_at?: unknown; updated_at?: unknown };
  return rest;
}

/** The body of "Save as copy": a new design named "{name} (copy)", not the default. */
export function copyBody(design: PrintTemplate): Omit<PrintTemplate, 'id'> {
  return { ...saveBody(design), name: `${design.name} (copy)`, is_default: false };
}

/** A typed size in mm, or the old value when the entry is not a positive number. */
export function sizeEntry(text: string, old: number): number {
  const value = Number(text);
  return text.trim() !== '' && Number.isFinite(value) && value > 0 ? value : old;
}

/** A typed offset in mm; anything invalid is 0. */
export function offsetEntry(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

/** The element's type as the properties panel names it ("gst_summary" → "gst summary"). */
export const typeCaption = (type: string): string => type.replace(/_/g, ' ');

/** A layer's caption: its type and its text or the label of its field. */
export function layerCaption(el: TemplateElement, fields: readonly CatalogueField[]): string {
  const key = typeof el.props?.field === 'string' ? el.props.field : '';
  const field = key ? (fields.find((f) => f.key === key)?.label ?? key) : '';
  const text = typeof el.props?.text === 'string' ? el.props.text : '';
  const what = field || text;
  return what ? `${typeCaption(el.type)} · ${what}` : typeCaption(el.type);
}
