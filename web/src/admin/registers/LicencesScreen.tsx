// "Licences": the shop's statutory registrations with their renewal reminders.
import { ExpiryBadge, MasterCrud, expiryText, labelOptions, type Column, type FormField, type MasterRow } from '../../kit';
import { LICENCE_TYPES, licenceState, licenceTypeLabel, rowClassOf } from './registers';

interface LicenceRow {
  type?: string;
  number?: string;
  issued_by?: string | null;
  branch?: { name?: string } | null;
  issue_date?: string | null;
  expiry_date?: string | null;
  reminder_days?: number | null;
}

const row = (r: MasterRow) => r as LicenceRow;
const reminderOf = (r: LicenceRow) => (typeof r.reminder_days === 'number' ? r.reminder_days : 30);

export const LICENCE_FIELDS: FormField[] = [
  {
    key: 'type',
    label: 'Type',
    type: 'select',
    required: true,
    default: 'drug_licence',
    options: labelOptions(LICENCE_TYPES).map((o) => ({ ...o, label: licenceTypeLabel(o.value) })),
  },
  { key: 'number', label: 'Licence number', required: true, span: 2 },
  { key: 'branch_id', label: 'Branch', type: 'lookup', lookup: { path: '/branches', labelFrom: 'branch' }, hint: 'Blank = company-wide' },
  { key: 'issued_by', label: 'Issued by', span: 2 },
  { key: 'issue_date', label: 'Issue date', type: 'date' },
  { key: 'expiry_date', label: 'Expiry date', type: 'date' },
  { key: 'reminder_days', label: 'Remind days before', type: 'number', step: 1, default: 30 },
  { key: 'notes', label: 'Notes', type: 'textarea', span: 4 },
];

export const LICENCE_COLUMNS: Column<MasterRow>[] = [
  { key: 'type', label: 'Type', sortable: true, render: (r) => licenceTypeLabel(row(r).type), csv: (r) => licenceTypeLabel(row(r).type) },
  { key: 'number', label: 'Number', className: 'mono' },
  { key: 'issued_by', label: 'Issued by' },
  { key: 'branch', label: 'Branch', render: (r) => row(r).branch?.name ?? 'All', csv: (r) => row(r).branch?.name ?? 'All' },
  { key: 'issue_date', label: 'Issued', type: 'date' },
  { key: 'expiry_date', label: 'Expiry', type: 'date', sortable: true },
  {
    key: 'status',
    label: 'Status',
    render: (r) => <ExpiryBadge date={row(r).expiry_date} reminderDays={reminderOf(row(r))} />,
    csv: (r) => expiryText(row(r).expiry_date, reminderOf(row(r))),
  },
  { key: 'reminder_days', label: 'Remind (d)', hidden: true },
];

export default function LicencesScreen() {
  return (
    <MasterCrud
      title="Licences"
      sub="Drug licence, GST, FSSAI and other statutory registrations with renewal reminders"
      entity="Licence"
      path="/licences"
      fields={LICENCE_FIELDS}
      columns={LICENCE_COLUMNS}
      managePermission="mediadmin.manage"
      defaultSort="expiry_date"
      rowClassName={(r) => rowClassOf(licenceState(row(r)))}
    />
  );
}
