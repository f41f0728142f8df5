// "Ordered from supplier": the supplier an order was placed with, or none.
import { useState } from 'react';
import { Combobox, Field, Modal, type ComboId } from '../../kit';

export interface SupplierPickDialogProps {
  /** The chosen supplier's id, null for none; undefined when the dialog was dismissed. */
  onDone: (supplierId: number | null | undefined) => void;
}

export function SupplierPickDialog({ onDone }: SupplierPickDialogProps) {
  const [supplier, setSupplier] = useState<{ id: ComboId | null; label: string }>({ id: null, label: '' });
  return (
    <Modal
      open
      size="sm"
      title="Ordered from supplier"
      onClose={() => onDone(undefined)}
      footer={
        <>
          <button type="button" className="btn" onClick={() => onDone(undefined)}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => onDone(supplier.id === null ? null : Number(supplier.id))}
          >
            Mark ordered
          </button>
        </>
      }
    >
      <Field label="Supplier">
        <Combobox<{ id: ComboId; name: string; phone?: string | null; code?: string | null }>
          path="/suppliers"
          aria-label="Supplier"
          autoFocus
          allowClear
          value={supplier.id}
          valueLabel={supplier.label}
          toOption={(row) => ({ id: row.id, label: row.name, sub: row.phone ?? row.code ?? undefined, raw: row })}
          onChange={(id, option) => setSupplier({ id, label: option?.label ?? '' })}
        />
      </Field>
    </Modal>
  );
}
