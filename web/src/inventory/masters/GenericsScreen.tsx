// "Generics": the salts items are made of.
import { MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';

export const GENERIC_FIELDS: FormField[] = [
  { key: 'name', label: 'Generic / salt name', required: true, span: 2 },
  { key: 'therapeutic_class', label: 'Therapeutic class', span: 2 },
  { key: 'notes', label: 'Notes', type: 'textarea', span: 4 },
];

export const GENERIC_COLUMNS: Column<MasterRow>[] = [
  { key: 'name', label: 'Name', sortable: true },
  { key: 'therapeutic_class', label: 'Therapeutic class' },
  { key: 'notes', label: 'Notes', hidden: true },
];

export default function GenericsScreen() {
  return (
    <MasterCrud
      title="Generics"
      entity="Generic"
      path="/generics"
      fields={GENERIC_FIELDS}
      columns={GENERIC_COLUMNS}
      managePermission="masters.manage"
      formSize="md"
    />
  );
}
