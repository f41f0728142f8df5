// The editor of a new or a draft transfer: the other branch, the lines and their batches.
import { useQueryClient } from '@tanstack/react-query';
import { Trash2 } from 'lucide-react';
import { useReducer, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id } from '../../core/records';
import { useAuth } from '../../core/session';
import { Field, ItemSearch, Modal, Spinner, SubTabs, useToast, type ItemSearchHandle } from '../../kit';
import { TransferBatchPicker } from './TransferBatchPicker';
import {
  NEW_EDITOR,
  branchPair,
  editorError,
  editorOf,
  editorReducer,
  transferBody,
  type TransferMode,
} from './transfer-editor';
import type { BranchRow, StockTransfer } from './transfer-records';

export interface TransferEditorProps {
  /** The draft being edited; none for a new transfer. */
  transfer?: StockTransfer | null;
  onClose: () => void;
  onSaved: (id: Id) => void;
}

export function TransferEditor({ transfer, onClose, onSaved }: TransferEditorProps) {
  const { session } = useAuth();
  const active = session?.branch?.id ?? null;
  const [state, dispatch] = useReducer(editorReducer, transfer ? editorOf(transfer, active) : NEW_EDITOR);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const search = useRef<ItemSearchHandle>(null);
  const client = useQueryClient();
  const toast = useToast();
  const branches = useList<{ data?: BranchRow[] }>('/branches', { per_page: 200 });
  const choices = (branches.data?.data ?? []).filter((b) => b.id !== active && b.is_active !== false);
  const send = state.mode === 'send';
  const sending = send ? active : state.branchId;
  const here = session?.branch?.name || 'this branch';

  const save = async (submit: boolean) => {
    const problem = editorError(state);
    setError(problem);
    if (problem) return;
    setSaving(true);
    try {
      let id: Id;
      if (transfer) {
        await apiClient.put(`/transfers/${transfer.id}`, transferBody(state));
        if (submit) await apiClient.post(`/transfers/${transfer.id}/submit`, {});
        id = transfer.id;
      } else {
        const answer = await apiClient.post<{ data: { id: Id } }>('/transfers', {
          ...transferBody(state),
          ...branchPair(state, active),
          submit,
        });
        id = answer.data.data.id;
      }
      toast.success(submit ? 'Transfer submitted for approval' : 'Draft saved');
      void invalidatePrefixes(client, '/transfers');
      onSaved(id);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open
      size="xl"
      onClose={onClose}
      title={transfer ? `Edit ${transfer.transfer_no}` : 'New stock transfer'}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={saving} onClick={() => void save(false)}>
            Save draft
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save(true)}>
            {saving ? <Spinner /> : null} Save &amp; submit
          </button>
        </>
      }
    >
      {!transfer ? (
        <SubTabs<TransferMode>
          value={state.mode}
          onChange={(mode) => dispatch({ type: 'mode', mode })}
          items={[
            { value: 'send', label: `Send from ${here}` },
            { value: 'request', label: `Request to ${here}` },
          ]}
        />
      ) : null}
      <div className="form-grid">
        <Field
          label={send ? 'Send to branch' : 'Request from branch'}
          required
          span={2}
          hint={branches.data && choices.length === 0 ? 'No other branch - add one under Deda Vizod → Branches.' : undefined}
        >
          <select
            className="input"
            value={state.branchId == null ? '' : String(state.branchId)}
            disabled={!!transfer}
            onChange={(e) => dispatch({ type: 'branch', branchId: e.target.value === '' ? null : Number(e.target.value) })}
          >
            <option value="">Select branch…</option>
            {choices.map((b) => (
              <option key={b.id} value={String(b.id)}>
                {b.name}
                {b.code ? ` (${b.code})` : ''}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Reason" span={2}>
          <input
            className="input"
            maxLength={255}
            placeholder="e.g. Stock running low, expiry balancing"
            value={state.reason}
            onChange={(e) => dispatch({ type: 'text', field: 'reason', value: e.target.value })}
          />
        </Field>
      </div>
      <ItemSearch
        key={state.mode}
        ref={search}
        showRate={send}
        params={send ? undefined : { include_empty: 1 }}
        placeholder={send ? 'Add item from this branch stock (name / barcode)…' : 'Add item to request…'}
        onPick={(hit) => {
          dispatch({ type: 'add', hit });
          search.current?.clear();
          search.current?.focus();
        }}
      />
      <div className="dt-scroll transfer-lines">
        <table className="table">
          <thead>
            <tr>
              <th>#</th>
              <th>Item</th>
              <th>Batch {send ? '(this branch)' : '(sending branch)'}</th>
              <th className="num">Qty</th>
              <th>Remarks</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {state.lines.length === 0 ? (
              <tr>
                <td colSpan={6} className="muted">
                  Search and add items above.
                </td>
              </tr>
            ) : (
              state.lines.map((line, i) => (
                <tr key={line.key}>
                  <td>{i + 1}</td>
                  <td>
                    {line.name} <span className="muted small">{line.pack_size}</span>
                  </td>
                  <td>
                    <TransferBatchPicker
                      mode={state.mode}
                      line={line}
                      sendingBranch={sending}
                      onChange={(batch_id) => dispatch({ type: 'line', key: line.key, patch: { batch_id } })}
                    />
                  </td>
                  <td className="num">
                    <input
                      className="input input-sm transfer-qty"
                      inputMode="decimal"
                      aria-label="Qty"
                      value={line.quantity}
                      onChange={(e) => dispatch({ type: 'line', key: line.key, patch: { quantity: e.target.value } })}
                    />
                  </td>
                  <td>
                    <input
                      className="input input-sm"
                      maxLength={255}
                      aria-label="Remarks"
                      value={line.remarks}
                      onChange={(e) => dispatch({ type: 'line', key: line.key, patch: { remarks: e.target.value } })}
                    />
                  </td>
                  <td>
                    <button
                      type="button"
                      className="icon-btn danger"
                      aria-label="Remove"
                      title="Remove"
                      onClick={() => dispatch({ type: 'remove', key: line.key })}
                    >
                      <Trash2 size={14} />
                    </button>
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
      <Field label="Notes" span={4}>
        <textarea
          className="input"
          rows={2}
          maxLength={1000}
          value={state.notes}
          onChange={(e) => dispatch({ type: 'text', field: 'notes', value: e.target.value })}
        />
      </Field>
      {error ? <div className="alert alert-error">{error}</div> : null}
    </Modal>
  );
}
