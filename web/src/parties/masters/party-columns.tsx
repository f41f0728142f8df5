// List columns of the party masters.
import { StatusBadge, humanize, toNumber, type Column, type MasterRow } from '../../kit';
import { ageFromDob, dobCsv, genderLetter } from '../party-rules';
import { PartyBalance } from './PartyBalance';

const text = (row: MasterRow, key: string) => (typeof row[key] === 'string' ? (row[key] as string) : '');
const nameOf = (value: unknown) =>
  value && typeof value === 'object' && typeof (value as { name?: unknown }).name === 'string' ? (value as { name: string }).name : '';

export const isActiveRow = (row: MasterRow) => row.is_active !== false && row.is_active !== 0;
export const mutedUnlessActive = (row: MasterRow) => (isActiveRow(row) ? undefined : 'row-muted');

export const STATUS_COLUMN: Column<MasterRow> = {
  key: 'is_active',
  label: 'Status',
  render: (r) => <StatusBadge status={isActiveRow(r) ? 'active' : 'inactive'} />,
  csv: (r) => (isActiveRow(r) ? 'Active' : 'Inactive'),
};

/** The columns customers and suppliers share, before their own. */
export const partyColumns: Column<MasterRow>[] = [
  { key: 'code', label: 'Code', sortable: true, width: 80 },
  { key: 'name', label: 'Name', sortable: true },
  { key: 'phone', label: 'Phone' },
  { key: 'city', label: 'City' },
  { key: 'gstin', label: 'GSTIN' },
  { key: 'drug_licence_no', label: 'DL no.', hidden: true },
  { key: 'credit_limit', label: 'Credit limit', type: 'money' },
  { key: 'credit_days', label: 'Cr. days', type: 'number', hidden: true },
  { key: 'opening_balance', label: 'Opening', type: 'money', hidden: true },
];

export const CUSTOMER_COLUMNS: Column<MasterRow>[] = [
  ...partyColumns,
  { key: 'type', label: 'Type', render: (r) => humanize(text(r, 'type')), csv: (r) => humanize(text(r, 'type')) },
  { key: 'price_list', label: 'Price list', hidden: true },
  { key: 'discount_percent', label: 'Disc %', type: 'number', hidden: true },
];

export const SUPPLIER_COLUMNS: Column<MasterRow>[] = [
  ...partyColumns,
  { key: 'sales_rep', label: 'Sales rep', hidden: true },
  { key: 'lead_time_days', label: 'Lead days', type: 'number', hidden: true },
];

/** The balance column of a party list, under the member the server answers. */
export function balanceColumn(key: 'balance' | 'outstanding'): Column<MasterRow> {
  return {
    key,
    label: key === 'balance' ? 'Balance' : 'Outstanding',
    align: 'right',
    render: (r) => <PartyBalance value={r[key]} />,
    csv: (r) => toNumber(r[key]),
  };
}

export const DOCTOR_COLUMNS: Column<MasterRow>[] = [
  { key: 'name', label: 'Name', sortable: true },
  { key: 'registration_no', label: 'Reg. no.' },
  { key: 'specialization', label: 'Specialization' },
  { key: 'hospital', label: 'Hospital' },
  { key: 'phone', label: 'Phone' },
  {
    key: 'commission_percent',
    label: 'Comm. %',
    align: 'right',
    render: (r) => toNumber(r.commission_percent).toFixed(2),
    csv: (r) => toNumber(r.commission_percent).toFixed(2),
  },
  STATUS_COLUMN,
];

/** The patients' columns; the Allergies column only for holders of `patients.medical`. */
export function patientColumns(medical: boolean): Column<MasterRow>[] {
  const columns: Column<MasterRow>[] = [
    { key: 'name', label: 'Name', sortable: true },
    { key: 'phone', label: 'Phone' },
    { key: 'gender', label: 'Gender', render: (r) => genderLetter(r.gender), csv: (r) => genderLetter(r.gender) },
    {
      key: 'dob',
      label: 'Age',
      align: 'right',
      render: (r) => ageFromDob(r.dob) ?? '',
      csv: (r) => dobCsv(r.dob),
    },
    { key: 'blood_group', label: 'Blood' },
    { key: 'customer', label: 'Customer', render: (r) => nameOf(r.customer), csv: (r) => nameOf(r.customer) },
    { key: 'doctor', label: 'Doctor', render: (r) => nameOf(r.doctor), csv: (r) => nameOf(r.doctor) },
  ];
  if (medical)
    columns.push({
      key: 'allergies',
      label: 'Allergies',
      render: (r) => <span className="party-allergies">{text(r, 'allergies')}</span>,
      csv: (r) => text(r, 'allergies'),
    });
  return columns;
}
