// "Manufacturers": the shop's companies beside the catalogue's.
import { MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';
import { mutedWhenInactive } from './master-cells';
import { STATUS_COLUMN } from './status-column';

export const MANUFACTURER_FIELDS: FormField[] = [
  { key: 'code', label: 'Code' },
  { key: 'name', label: 'Name', required: true, span: 2 },
  { key: 'short_name', label: 'Short name' },
  { key: 'licence_no', label: 'Licence no.' },
  { key: 'address', label: 'Address', type: 'textarea', span: 4 },
  { key: 'phone', label: 'Phone no.' },
  { key: 'fax', label: 'Fax no.' },
  { key: 'sales_manager', label: 'Sales manager' },
  { key: 'representative', label: 'Representative' },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
];

export const MANUFACTURER_COLUMNS: Column<MasterRow>[] = [
  { key: 'name', label: 'Name', sortable: true },
  { key: 'short_name', label: 'Short' },
  { key: 'licence_no', label: 'Licence no.' },
  { key: 'address', label: 'Address', hidden: true },
  STATUS_COLUMN,
];

export default function ManufacturersScreen() {
  return (
    <MasterCrud
      title="Manufacturers"
      entity="Manufacturer"
      path="/manufacturers"
      fields={MANUFACTURER_FIELDS}
      columns={MANUFACTURER_COLUMNS}
      managePermission="masters.manage"
      catalog
      formSize="md"
      rowClassName={mutedWhenInactive}
    />
  );
}
