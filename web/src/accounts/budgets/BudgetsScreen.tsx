// "Budgets & Targets": monthly sales targets (by user or for the whole shop) and expense budgets.
import { useTab } from '../../core/workspace';
import { MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';
import { budgetBody, budgetFor, budgetForCsv, budgetTypeLabel } from './budget-cells';

export const BUDGET_FIELDS: FormField[] = [
  {
    key: 'type',
    label: 'Type',
    type: 'select',
    default: 'sales',
    options: [
      { value: '', label: '-' },
      { value: 'sales', label: 'Sales target' },
      { value: 'expense', label: 'Expense budget' },
    ],
  },
  { key: 'month', label: 'Month', type: 'month', required: true },
  { key: 'amount', label: 'Amount (₹)', type: 'number', required: true, step: 0.01 },
  {
    key: 'user_id',
    label: 'Salesman / user (sales target)',
    type: 'lookup',
    lookup: { path: '/users', labelFrom: 'user' },
    span: 2,
    hint: 'Leave empty for the whole shop',
  },
  { key: 'account_id', label: 'Expense account (budget)', type: 'lookup', lookup: { path: '/accounts', labelFrom: 'account' }, span: 2 },
  { key: 'notes', label: 'Notes', span: 4 },
];

export const BUDGET_COLUMNS: Column<MasterRow>[] = [
  { key: 'month', label: 'Month', sortable: true },
  { key: 'type', label: 'Type', render: budgetTypeLabel, csv: budgetTypeLabel },
  { key: 'for', label: 'For', render: budgetFor, csv: budgetForCsv },
  { key: 'amount', label: 'Amount', type: 'money', sortable: true },
  { key: 'notes', label: 'Notes' },
];

export default function BudgetsScreen() {
  const { open } = useTab();
  const sub = (
    <>
      Monthly sales targets and expense budgets. See achievement in{' '}
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => open('samarth-reports', { report: 'target-analysis' })}>
        Target Analysis
      </button>{' '}
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => open('samarth-reports', { report: 'budget-analysis' })}>
        Budget Analysis
      </button>
    </>
  );
  return (
    <MasterCrud
      title="Budgets & Targets"
      sub={sub}
      entity="Budget / target"
      path="/budgets"
      fields={BUDGET_FIELDS}
      columns={BUDGET_COLUMNS}
      managePermission="accounts.voucher"
      defaultSort={{ key: 'month', dir: 'asc' }}
      formSize="md"
      transform={budgetBody}
    />
  );
}
