// "Category Master": item categories with their maximum discount, the catalogue's beside them.
import { MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';
import { linkedName } from './master-cells';

export const CATEGORY_FIELDS: FormField[] = [
  { key: 'code', label: 'Code' },
  { key: 'name', label: 'Name', required: true, span: 2 },
  { key: 'max_discount_percent', label: 'Max Disc %', type: 'number', step: 0.01 },
  { key: 'parent_id', label: 'Parent category', type: 'lookup', lookup: { path: '/categories', labelFrom: 'parent' }, span: 2 },
];

export const CATEGORY_COLUMNS: Column<MasterRow>[] = [
  { key: 'code', label: 'Code', width: 90 },
  { key: 'name', label: 'Name', sortable: true },
  { key: 'max_discount_percent', label: 'Max Disc %', type: 'number' },
  { key: 'parent', label: 'Parent', render: (r) => linkedName(r.parent), csv: (r) => linkedName(r.parent) },
];

export default function CategoriesScreen() {
  return (
    <MasterCrud
      title="Category Master"
      entity="Category"
      path="/categories"
      fields={CATEGORY_FIELDS}
      columns={CATEGORY_COLUMNS}
      managePermission="masters.manage"
      catalog
      formSize="md"
    />
  );
}
