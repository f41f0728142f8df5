// The item-and-batch picker of the batch correction and transfer tools: an item from the
// search (empty and expired batches too), then one of its batches.
import { forwardRef, useImperativeHandle, useRef } from 'react';
import type { ItemLookupHit } from '../../core/records';
import { Field, ItemSearch, type ItemSearchHandle } from '../../kit';
import { batchOptionText } from './utilities';

export interface ItemBatch {
  item: ItemLookupHit | null;
  batchId: string;
}

export const NO_ITEM_BATCH: ItemBatch = { item: null, batchId: '' };

export interface ItemBatchPickerHandle {
  /** Empties the item search as well as the choice. */
  clear: () => void;
}

const INCLUDE_EMPTY = { include_empty: 1 };

export const ItemBatchPicker = forwardRef<ItemBatchPickerHandle, { value: ItemBatch; onChange: (next: ItemBatch) => void }>(
  function ItemBatchPicker({ value, onChange }, ref) {
    const search = useRef<ItemSearchHandle>(null);
    useImperativeHandle(ref, () => ({ clear: () => search.current?.clear() }), []);
    return (
      <>
        <Field label="Item" span={4}>
          <ItemSearch
            ref={search}
            placeholder="Item…"
            params={INCLUDE_EMPTY}
            showRate={false}
            // Another item clears the chosen batch.
            onPick={(item) => onChange({ item, batchId: '' })}
          />
        </Field>
        {value.item ? (
          <Field label={`Batch of ${value.item.name}`} span={4}>
            <select className="input" value={value.batchId} onChange={(e) => onChange({ item: value.item, batchId: e.target.value })}>
              <option value="">Choose batch…</option>
              {value.item.batches.map((b) => (
                <option key={String(b.id)} value={String(b.id)}>
                  {batchOptionText(b)}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
      </>
    );
  },
);
