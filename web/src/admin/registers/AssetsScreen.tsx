// "Assets & AMC": the shop's equipment with its maintenance contracts and service dates.
import { ExpiryBadge, MasterCrud, expiryText, humanize, labelOptions, type Column, type FormField, type MasterRow } from '../../kit';
import { AMC_REMINDER_DAYS, ASSET_CATEGORIES, SERVICE_REMINDER_DAYS, assetState, rowClassOf } from './registers';

interface AssetRow {
  category?: string | null;
  branch?: { name?: string } | null;
  amc_expiry?: string | null;
  next_service_date?: string | null;
}

const row = (r: MasterRow) => r as AssetRow;

export const ASSET_FIELDS: FormField[] = [
  { key: 'name', label: 'Asset name', required: true, span: 2 },
  { key: 'category', label: 'Category', type: 'select', options: [{ value: '', label: '-' }, ...labelOptions(ASSET_CATEGORIES)] },
  { key: 'serial_no', label: 'Serial no.' },
  { key: 'branch_id', label: 'Branch', type: 'lookup', lookup: { path: '/branches', labelFrom: 'branch' } },
  { key: 'purchase_date', label: 'Purchase date', type: 'date' },
  { key: 'cost', label: 'Cost', type: 'money' },
  { key: 'amc_expiry', label: 'AMC expiry', type: 'date' },
  { key: 'next_service_date', label: 'Next service', type: 'date' },
  { key: 'notes', label: 'Notes', type: 'textarea', span: 4 },
];

export const ASSET_COLUMNS: Column<MasterRow>[] = [
  { key: 'name', label: 'Asset', sortable: true },
  { key: 'category', label: 'Category', render: (r) => humanize(row(r).category), csv: (r) => humanize(row(r).category) },
  { key: 'serial_no', label: 'Serial', className: 'mono' },
  { key: 'branch', label: 'Branch', render: (r) => row(r).branch?.name ?? '', csv: (r) => row(r).branch?.name ?? '' },
  { key: 'purchase_date', label: 'Purchased', type: 'date' },
  { key: 'cost', label: 'Cost', type: 'money' },
  { key: 'amc_expiry', label: 'AMC expiry', type: 'date' },
  {
    key: 'amc',
    label: 'AMC',
    render: (r) => <ExpiryBadge date={row(r).amc_expiry} reminderDays={AMC_REMINDER_DAYS} okLabel="Active" />,
    csv: (r) => expiryText(row(r).amc_expiry, AMC_REMINDER_DAYS),
  },
  { key: 'next_service_date', label: 'Next service', type: 'date' },
  {
    key: 'service',
    label: 'Service',
    render: (r) => <ExpiryBadge date={row(r).next_service_date} reminderDays={SERVICE_REMINDER_DAYS} okLabel="Scheduled" />,
    csv: (r) => expiryText(row(r).next_service_date, SERVICE_REMINDER_DAYS),
  },
];

export default function AssetsScreen() {
  return (
    <MasterCrud
      title="Assets & AMC"
      sub="AMC due within 30 days / service within 7 days are highlighted"
      entity="Asset"
      path="/assets"
      fields={ASSET_FIELDS}
      columns={ASSET_COLUMNS}
      managePermission="mediadmin.manage"
      rowClassName={(r) => rowClassOf(assetState(row(r)))}
    />
  );
}
