import { StatusBadge, type Column, type MasterRow } from '../../kit';
import { isActive } from './master-cells';

/** "Status": active or inactive, exported as "Active" / "Inactive". */
export const STATUS_COLUMN: Column<MasterRow> = {
  key: 'is_active',
  label: 'Status',
  render: (r) => <StatusBadge status={isActive(r) ? 'active' : 'inactive'} />,
  csv: (r) => (isActive(r) ? 'Active' : 'Inactive'),
};
