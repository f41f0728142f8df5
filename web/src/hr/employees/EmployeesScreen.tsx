// "Employees": the shop's staff with salary terms; the sensitive details are kept sealed by the server.
import { Badge, humanize, labelOptions, MasterCrud, type Column, type FormField, type MasterRow } from '../../kit';
import { branchName, employeeActive, employeeTransform, EMPLOYMENT_TYPES, SHIFTS } from './employee-rules';

const BASIC = 'Basic';
const EMPLOYMENT = 'Employment';
const SALARY = 'Salary';
const SENSITIVE = 'Sensitive (encrypted)';

export const EMPLOYEE_FIELDS: FormField[] = [
  { key: 'employee_code', label: 'Employee code', section: BASIC, hint: 'Leave blank to auto-number' },
  { key: 'name', label: 'Name', required: true, span: 2, section: BASIC },
  { key: 'phone', label: 'Phone', type: 'tel', section: BASIC },
  { key: 'email', label: 'Email', type: 'email', section: BASIC },
  { key: 'branch_id', label: 'Branch', type: 'lookup', lookup: { path: '/branches', labelFrom: 'branch' }, section: BASIC },
  { key: 'department', label: 'Department', section: BASIC },
  { key: 'designation', label: 'Designation', section: BASIC },
  { key: 'address', label: 'Address', type: 'textarea', span: 4, section: BASIC },
  { key: 'joining_date', label: 'Joining date', type: 'date', section: EMPLOYMENT },
  {
    key: 'employment_type',
    label: 'Employment type',
    type: 'select',
    required: true,
    default: 'full_time',
    options: labelOptions(EMPLOYMENT_TYPES),
    section: EMPLOYMENT,
  },
  { key: 'shift', label: 'Shift', type: 'select', required: true, default: 'morning', options: labelOptions(SHIFTS), section: EMPLOYMENT },
  { key: 'is_active', label: 'Active', type: 'checkbox', default: true, section: EMPLOYMENT },
  { key: 'basic_salary', label: 'Basic salary', type: 'money', section: SALARY },
  { key: 'hra', label: 'HRA', type: 'money', section: SALARY },
  { key: 'allowances', label: 'Allowances', type: 'money', section: SALARY },
  { key: 'deductions', label: 'Deductions', type: 'money', section: SALARY },
  { key: 'salary_day', label: 'Salary day (1–28)', type: 'number', step: 1, default: 1, section: SALARY },
  { key: 'bank_account', label: 'Bank account', section: SENSITIVE },
  { key: 'pan', label: 'PAN', placeholder: 'ABCDE1234F', section: SENSITIVE },
  { key: 'aadhaar', label: 'Aadhaar', placeholder: '12 digits', section: SENSITIVE },
  { key: 'emergency_contact', label: 'Emergency contact', section: SENSITIVE },
];

const text = (r: MasterRow, key: string) => (typeof r[key] === 'string' ? (r[key] as string) : '');

export const EMPLOYEE_COLUMNS: Column<MasterRow>[] = [
  { key: 'employee_code', label: 'Code', sortable: true, width: 110, className: 'mono' },
  { key: 'name', label: 'Name', sortable: true },
  { key: 'phone', label: 'Phone' },
  { key: 'department', label: 'Department' },
  { key: 'designation', label: 'Designation' },
  { key: 'branch', label: 'Branch', render: (r) => branchName(r), csv: (r) => branchName(r) },
  { key: 'employment_type', label: 'Type', render: (r) => humanize(text(r, 'employment_type')) },
  { key: 'shift', label: 'Shift', hidden: true, render: (r) => humanize(text(r, 'shift')) },
  { key: 'joining_date', label: 'Joined', type: 'date', hidden: true },
  { key: 'basic_salary', label: 'Basic', type: 'money' },
  {
    key: 'is_active',
    label: 'Status',
    render: (r) => (employeeActive(r) ? <Badge tone="green">active</Badge> : <Badge tone="gray">inactive</Badge>),
    csv: (r) => (employeeActive(r) ? 'active' : 'inactive'),
  },
];

export default function EmployeesScreen() {
  return (
    <MasterCrud
      title="Employees"
      entity="Employee"
      path="/employees"
      fields={EMPLOYEE_FIELDS}
      columns={EMPLOYEE_COLUMNS}
      managePermission="hrms.manage"
      formSize="xl"
      rowClassName={(r) => (employeeActive(r) ? undefined : 'row-muted')}
      transform={employeeTransform}
    />
  );
}
