// "Schemes": item, company and bill-value offers that the billing screen applies by itself.
import { MasterCrud, StatusBadge, type Column, type FormField, type MasterRow } from '../../kit';
import { isActive, schemeOffer, schemeOn, schemeOnCsv, schemeValid, type SchemeRow } from './scheme-cells';

export const SCHEME_SUB =
  'Buy N get M free, item / company discount or a discount from a bill value - billing applies them on their dates by itself.';

export const SCHEME_FIELDS: FormField[] = [
  { key: 'name', label: 'Scheme name', required: true, span: 2, placeholder: 'e.g. Cetrizap 10 + 1 free' },
  {
    key: 'type',
    label: 'Applies to',
    type: 'select',
    required: true,
    default: 'item',
    options: [
      { value: 'item', label: 'An item or a company' },
      { value: 'bill', label: 'Bill value' },
    ],
  },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  {
    key: 'item_id',
    label: 'Item',
    type: 'lookup',
    lookup: { path: '/items', labelFrom: 'item' },
    span: 2,
    hint: 'For an item scheme: choose the item …',
  },
  {
    key: 'manufacturer_id',
    label: 'or Company',
    type: 'lookup',
    lookup: { path: '/manufacturers', labelFrom: 'manufacturer' },
    span: 2,
    hint: '… or a company (all its items)',
  },
  { key: 'buy_qty', label: 'Buy qty', type: 'number', step: 1, hint: 'Buy this many …' },
  { key: 'free_qty', label: 'Free qty', type: 'number', step: 1, hint: '… get this many free' },
  { key: 'discount_percent', label: 'Discount %', type: 'number', step: 0.01 },
  {
    key: 'min_bill_value',
    label: 'From bill value (₹)',
    type: 'number',
    step: 0.01,
    hint: 'Bill schemes: discount when the bill reaches this value',
  },
  { key: 'from_date', label: 'From date', type: 'date' },
  { key: 'to_date', label: 'To date', type: 'date' },
];

const row = (r: MasterRow) => r as SchemeRow;

export const SCHEME_COLUMNS: Column<MasterRow>[] = [
  { key: 'name', label: 'Scheme', sortable: true },
  { key: 'on', label: 'On', render: (r) => schemeOn(row(r)), csv: (r) => schemeOnCsv(row(r)) },
  { key: 'offer', label: 'Offer', render: (r) => schemeOffer(row(r)), csv: (r) => schemeOffer(row(r)) },
  { key: 'valid', label: 'Valid', render: (r) => schemeValid(row(r)), csv: (r) => schemeValid(row(r)) },
  {
    key: 'is_active',
    label: 'Status',
    render: (r) => <StatusBadge status={isActive(row(r)) ? 'active' : 'inactive'} />,
    csv: (r) => (isActive(row(r)) ? 'Active' : 'Inactive'),
  },
];

export default function SchemesScreen() {
  return (
    <MasterCrud
      title="Schemes"
      sub={SCHEME_SUB}
      entity="Scheme"
      path="/schemes"
      fields={SCHEME_FIELDS}
      columns={SCHEME_COLUMNS}
      managePermission="masters.manage"
      formSize="lg"
      rowClassName={(r) => (isActive(row(r)) ? undefined : 'row-muted')}
    />
  );
}
