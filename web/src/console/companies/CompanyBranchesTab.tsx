import { Badge, DataTable, type Column } from '../../kit';
import type { CompanyBranch } from './company-detail';

const COLUMNS: Column<CompanyBranch>[] = [
  { key: 'name', label: 'Branch' },
  { key: 'code', label: 'Code', className: 'mono' },
  {
    key: 'is_active',
    label: 'Status',
    render: (b) => (b.is_active === false ? <Badge tone="gray">inactive</Badge> : <Badge tone="green">active</Badge>),
    csv: (b) => (b.is_active === false ? 'inactive' : 'active'),
  },
];

export function CompanyBranchesTab({ companyName, branches }: { companyName: string; branches: CompanyBranch[] }) {
  return (
    <DataTable<CompanyBranch>
      tableId="sa-co-branches"
      exportName={`${companyName}-branches`}
      columns={COLUMNS}
      rows={branches}
      rowKey={(b, i) => b.id ?? i}
      emptyText="No branches."
    />
  );
}
