// The transfer editor's state as a reducer: send or request mode, the other branch, and the
// lines added from the item search.
import { toNumber } from '../../kit';
import type { Id, ItemLookupHit } from '../../core/records';
import type { StockBatch, StockTransfer } from './transfer-records';

export type TransferMode = 'send' | 'request';

export interface EditorLine {
  key: number;
  item_id: Id;
  name: string;
  pack_size?: string | null;
  batch_id: Id | null;
  quantity: string;
  remarks: string;
  /** The batches that came with the search hit (send mode shows these). */
  batches?: StockBatch[];
}

export interface EditorState {
  mode: TransferMode;
  branchId: Id | null;
  reason: string;
  notes: string;
  lines: EditorLine[];
  nextKey: number;
}

export type EditorAction =
  | { type: 'mode'; mode: TransferMode }
  | { type: 'branch'; branchId: Id | null }
  | { type: 'text'; field: 'reason' | 'notes'; value: string }
  | { type: 'add'; hit: Pick<ItemLookupHit, 'id' | 'name' | 'pack_size' | 'batches'> }
  | { type: 'line'; key: number; patch: Partial<Pick<EditorLine, 'batch_id' | 'quantity' | 'remarks'>> }
  | { type: 'remove'; key: number };

export const NEW_EDITOR: EditorState = { mode: 'send', branchId: null, reason: '', notes: '', lines: [], nextKey: 1 };

/** The editor of a saved transfer: send mode when it leaves the active branch. */
export function editorOf(transfer: StockTransfer, activeBranch: Id | null | undefined): EditorState {
  const send = transfer.from_branch_id === activeBranch;
  const lines = (transfer.items ?? []).map((line, i) => ({
    key: i + 1,
    item_id: line.item_id,
    name: line.item?.name ?? '',
    pack_size: line.item?.pack_size,
    batch_id: line.batch_id ?? null,
    quantity: String(toNumber(line.qty_requested)),
    remarks: line.remarks ?? '',
  }));
  return {
    mode: send ? 'send' : 'request',
    branchId: send ? transfer.to_branch_id : transfer.from_branch_id,
    reason: transfer.reason ?? '',
    notes: transfer.notes ?? '',
    lines,
    nextKey: lines.length + 1,
  };
}

export function editorReducer(state: EditorState, action: EditorAction): EditorState {
  switch (action.type) {
    case 'mode':
      return action.mode === state.mode ? state : { ...state, mode: action.mode, lines: [] };
    case 'branch': {
      const lines = state.mode === 'request' ? state.lines.map((l) => ({ ...l, batch_id: null })) : state.lines;
      return { ...state, branchId: action.branchId, lines };
    }
    case 'text':
      return { ...state, [action.field]: action.value };
    case 'add': {
      const { hit } = action;
      const same = state.lines.find((l) => l.item_id === hit.id && l.batch_id == null);
      if (same) {
        const lines = state.lines.map((l) => (l === same ? { ...l, quantity: String(toNumber(l.quantity) + 1) } : l));
        return { ...state, lines };
      }
      const line: EditorLine = {
        key: state.nextKey,
        item_id: hit.id,
        name: hit.name,
        pack_size: hit.pack_size,
        batch_id: null,
        quantity: '1',
        remarks: '',
        batches: hit.batches?.map((b) => ({ id: b.id, batch_no: b.batch_no, expiry_date: b.expiry_date, quantity: b.quantity })),
      };
      return { ...state, lines: [...state.lines, line], nextKey: state.nextKey + 1 };
    }
    case 'line':
      return { ...state, lines: state.lines.map((l) => (l.key === action.key ? { ...l, ...action.patch } : l)) };
    case 'remove':
      return { ...state, lines: state.lines.filter((l) => l.key !== action.key) };
  }
}

/** The first check that stops a save, or null. */
export function editorError(state: EditorState): string | null {
  if (state.branchId == null) return state.mode === 'send' ? 'Choose the receiving branch.' : 'Choose the branch to request from.';
  if (state.lines.length === 0) return 'Add at least one item.';
  if (state.lines.some((l) => !(toNumber(l.quantity) > 0))) return 'Every line needs a quantity.';
  return null;
}

const trimmedOrNull = (text: string) => (text.trim() === '' ? null : text.trim());

/** The transfer body of the editor. */
export function transferBody(state: EditorState) {
  return {
    reason: trimmedOrNull(state.reason),
    notes: trimmedOrNull(state.notes),
    items: state.lines.map((l) => ({
      item_id: l.item_id,
      batch_id: l.batch_id ?? null,
      quantity: toNumber(l.quantity),
      remarks: trimmedOrNull(l.remarks),
    })),
  };
}

/** The two branches of a new transfer: the active branch sends in send mode, receives in request mode. */
export function branchPair(state: EditorState, activeBranch: Id | null | undefined) {
  return state.mode === 'send'
    ? { from_branch_id: activeBranch ?? null, to_branch_id: state.branchId }
    : { from_branch_id: state.branchId, to_branch_id: activeBranch ?? null };
}

/** What the listed batches hold, and whether the line asks for more. */
export function availability(batches: readonly StockBatch[], quantity: string): { available: number; over: boolean } {
  const available = batches.reduce((sum, b) => sum + toNumber(b.quantity), 0);
  return { available, over: toNumber(quantity) > available };
}
