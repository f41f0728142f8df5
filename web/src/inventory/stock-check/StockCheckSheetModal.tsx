// One stock check sheet: scanning adds to a batch's count, counts are corrected by hand,
// and posting sets the book stock of every counted batch to its count.
import { ScanLine, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useOne } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id, ItemLookupHit } from '../../core/records';
import {
  ItemSearch,
  Loading,
  Modal,
  cls,
  formatDate,
  formatMonth,
  formatNumber,
  formatQty,
  useDialogs,
  useToast,
  type ItemSearchHandle,
} from '../../kit';
import { countToSend, lineFigures, scanQuantity, scannedBatch, shortageValue, type StockCheckLine, type StockCheckSheet } from './stock-check';

function CountInput({ line, onCount }: { line: StockCheckLine; onCount: (line: StockCheckLine, count: number) => void }) {
  const current = Number(line.counted_qty) || 0;
  const [text, setText] = useState(String(current));
  useEffect(() => setText(String(current)), [current]);
  return (
    <input
      className="input input-sm stock-count"
      inputMode="decimal"
      aria-label="Counted"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        const count = countToSend(text, current);
        if (count === null) setText(String(current));
        else onCount(line, count);
      }}
    />
  );
}

export function StockCheckSheetModal({ id, onClose }: { id: Id; onClose: () => void }) {
  const query = useOne<StockCheckSheet>('/stock-checks', id);
  const sheet = query.data;
  const toast = useToast();
  const dialogs = useDialogs();
  const search = useRef<ItemSearchHandle>(null);
  const [perScan, setPerScan] = useState('1');
  const [choosing, setChoosing] = useState<ItemLookupHit | null>(null);
  const [busy, setBusy] = useState(false);
  const draft = sheet?.status === 'draft';
  const lines = sheet?.items ?? [];
  const path = `/stock-checks/${id}`;

  const run = async (work: () => Promise<unknown>): Promise<boolean> => {
    setBusy(true);
    try {
      await work();
      return true;
    } catch (error) {
      toast.error(errorMessage(error));
      return false;
    } finally {
      setBusy(false);
      void query.refetch();
    }
  };

  const scan = async (batchId: Id) => {
    const ok = await run(() => apiClient.post(`${path}/scan`, { batch_id: batchId, quantity: scanQuantity(perScan) }));
    if (ok) {
      setChoosing(null);
      search.current?.clear();
      search.current?.focus();
    }
  };

  const pick = (hit: ItemLookupHit) => {
    const batch = scannedBatch(hit);
    if (batch != null) void scan(batch);
    else setChoosing(hit);
  };

  const setCount = (line: StockCheckLine, count: number) =>
    void run(() => apiClient.post(`${path}/scan`, { batch_id: line.batch.id, quantity: count, set: true }));

  const remove = (line: StockCheckLine) => void run(() => apiClient.delete(`${path}/lines/${line.id}`));

  const post = async () => {
    const yes = await dialogs.confirm('Post this stock check? Book stock of every counted batch becomes the counted quantity.');
    if (!yes) return;
    const ok = await run(() => apiClient.post(`${path}/post`, {}));
    if (ok) {
      toast.success('Stock check posted');
      onClose();
    }
  };

  const title = sheet ? `${sheet.check_no} - ${sheet.status}` : 'Stock check';
  const shortage = shortageValue(lines, !draft);

  return (
    <>
      <Modal
        open
        onClose={onClose}
        size="xl"
        title={title}
        initialFocus=".stock-scan input"
        footer={
          <>
            <span className="muted grow">Shortage value ₹{formatNumber(shortage)}</span>
            <button type="button" className="btn" onClick={onClose}>
              Close
            </button>
            {draft ? (
              <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void post()}>
                Post differences
              </button>
            ) : null}
          </>
        }
      >
        {!sheet ? (
          <Loading />
        ) : (
          <>
            {draft ? (
              <div className="stock-scan">
                <ScanLine size={18} aria-hidden />
                <ItemSearch
                  ref={search}
                  autoFocus
                  className="grow"
                  placeholder="Scan barcode / batch label or type item…"
                  params={{ include_empty: 1 }}
                  onPick={pick}
                />
                <label className="muted small" htmlFor={`per-scan-${id}`}>
                  Qty per scan
                </label>
                <input
                  id={`per-scan-${id}`}
                  className="input input-sm stock-per-scan"
                  inputMode="decimal"
                  value={perScan}
                  onChange={(e) => setPerScan(e.target.value)}
                />
              </div>
            ) : null}
            <div className="dt-scroll">
              <table className="table stock-lines">
                <thead>
                  <tr>
                    <th>Item</th>
                    <th>Batch</th>
                    <th>Exp</th>
                    <th className="num">Book stock</th>
                    <th className="num">Counted</th>
                    <th className="num">Difference</th>
                    <th className="num">Value</th>
                    {draft ? <th aria-label="Actions" /> : null}
                  </tr>
                </thead>
                <tbody>
                  {lines.map((line) => {
                    const f = lineFigures(line, !draft);
                    return (
                      <tr key={line.id}>
                        <td>
                          {line.item.name} <span className="muted small">{line.item.pack_size}</span>
                        </td>
                        <td className="mono">{line.batch.batch_no}</td>
                        <td>{formatMonth(line.batch.expiry_date)}</td>
                        <td className="num">{formatQty(f.book)}</td>
                        <td className="num">{draft ? <CountInput line={line} onCount={setCount} /> : formatQty(f.counted)}</td>
                        <td className={cls('num', f.short && 'neg')}>{formatQty(f.difference)}</td>
                        <td className="num">{formatNumber(f.value)}</td>
                        {draft ? (
                          <td>
                            <button type="button" className="icon-btn danger" aria-label="Remove" title="Remove" disabled={busy} onClick={() => remove(line)}>
                              <Trash2 size={14} />
                            </button>
                          </td>
                        ) : null}
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
            <p className="muted small">
              Started {formatDate(sheet.check_date)} · only scanned batches are changed when posting.
            </p>
          </>
        )}
      </Modal>
      {choosing ? (
        <Modal open size="md" title={`Batch of ${choosing.name}`} onClose={() => setChoosing(null)}>
          <table className="table stock-batch-choice">
            <tbody>
              {(choosing.batches ?? []).map((b) => (
                <tr key={b.id} className="clickable" onClick={() => void scan(b.id)}>
                  <td className="mono">{b.batch_no}</td>
                  <td>{formatMonth(b.expiry_date)}</td>
                  <td className="num">stock {formatQty(b.quantity)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Modal>
      ) : null}
    </>
  );
}
