// "Taxes": GST rates an item's tax may name.
import { MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';
import { mutedWhenInactive, percentText } from './master-cells';
import { STATUS_COLUMN } from './status-column';

export const TAX_FIELDS: FormField[] = [
  { key: 'name', label: 'Name', required: true, span: 2, placeholder: 'GST 12%' },
  { key: 'rate', label: 'GST rate %', type: 'number', required: true, step: 0.01, hint: 'Total GST (CGST + SGST)' },
  { key: 'cess_rate', label: 'Cess %', type: 'number', step: 0.01, default: 0 },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
];

export const TAX_COLUMNS: Column<MasterRow>[] = [
  { key: 'name', label: 'Name', sortable: true },
  { key: 'rate', label: 'Rate %', align: 'right', render: (r) => percentText(r.rate), csv: (r) => percentText(r.rate) },
  { key: 'cess_rate', label: 'Cess %', align: 'right', render: (r) => percentText(r.cess_rate), csv: (r) => percentText(r.cess_rate) },
  STATUS_COLUMN,
];

export default function TaxesScreen() {
  return (
    <MasterCrud
      title="Taxes"
      entity="Tax"
      path="/taxes"
      fields={TAX_FIELDS}
      columns={TAX_COLUMNS}
      managePermission="masters.manage"
      formSize="md"
      rowClassName={mutedWhenInactive}
    />
  );
}
