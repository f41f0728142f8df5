// "Branches": the company's branches, each with its own GST and drug licence numbers. A save
// reloads the session so that the branch switch everywhere follows.
import { useList } from '../../core/data';
import { useAuth } from '../../core/session';
import { Badge, MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';

interface BranchRow {
  name?: string;
  is_main?: boolean;
  is_active?: boolean;
}

const row = (r: MasterRow) => r as BranchRow;
const active = (r: MasterRow) => row(r).is_active !== false;

export const BRANCH_FIELDS: FormField[] = [
  { key: 'name', label: 'Branch name', required: true, span: 2 },
  { key: 'code', label: 'Code', required: true },
  { key: 'state_code', label: 'State code', placeholder: 'e.g. 27' },
  { key: 'gstin', label: 'GSTIN', span: 2 },
  { key: 'drug_licence_no', label: 'Drug licence no.', span: 2 },
  { key: 'phone', label: 'Phone', type: 'tel' },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  { key: 'address', label: 'Address', type: 'textarea', span: 4 },
];

export const BRANCH_COLUMNS: Column<MasterRow>[] = [
  { key: 'code', label: 'Code', className: 'mono', width: 80, sortable: true },
  {
    key: 'name',
    label: 'Name',
    sortable: true,
    render: (r) => (
      <>
        {row(r).name}
        {row(r).is_main ? (
          <>
            {' '}
            <Badge tone="blue">main</Badge>
          </>
        ) : null}
      </>
    ),
    csv: (r) => row(r).name ?? '',
  },
  { key: 'gstin', label: 'GSTIN', className: 'mono' },
  { key: 'drug_licence_no', label: 'Drug licence' },
  { key: 'phone', label: 'Phone' },
  { key: 'state_code', label: 'State', width: 60 },
  { key: 'address', label: 'Address', hidden: true },
  {
    key: 'is_active',
    label: 'Status',
    render: (r) => (active(r) ? <Badge tone="green">active</Badge> : <Badge tone="gray">inactive</Badge>),
    csv: (r) => (active(r) ? 'active' : 'inactive'),
  },
];

export default function BranchesScreen() {
  const { refresh } = useAuth();
  const count = useList<{ total?: number; data?: unknown[] }>('/branches', { per_page: 1 });
  const n = count.data?.total ?? count.data?.data?.length ?? 0;
  return (
    <MasterCrud
      title="Branches"
      sub={`${n} branches`}
      entity="Branch"
      path="/branches"
      fields={BRANCH_FIELDS}
      columns={BRANCH_COLUMNS}
      managePermission="mediadmin.manage"
      deletable={false}
      defaultSort="code"
      rowClassName={(r) => (active(r) ? undefined : 'row-muted')}
      onSaved={() => {
        void count.refetch();
        void refresh().catch(() => {});
      }}
    />
  );
}
