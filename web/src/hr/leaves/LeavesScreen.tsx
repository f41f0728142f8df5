// "Leave Requests": employees' leave with approve and reject on pending requests.
import { useQueryClient } from '@tanstack/react-query';
import { Check, X } from 'lucide-react';
import { useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { humanize, labelOptions, MasterCrud, StatusBadge, useToast, type Column, type FormField, type MasterRow } from '../../kit';
import { decisionBody, leaveDays, leaveEmployee, LEAVE_STATES, LEAVE_TYPES, type LeaveRow } from './leave-rules';

export const LEAVE_FIELDS: FormField[] = [
  {
    key: 'employee_id',
    label: 'Employee',
    type: 'lookup',
    lookup: { path: '/employees', params: { active: 1 }, labelFrom: 'employee' },
    required: true,
    span: 2,
  },
  { key: 'leave_type', label: 'Leave type', type: 'select', required: true, default: 'casual', options: labelOptions(LEAVE_TYPES) },
  { key: 'status', label: 'Status', type: 'select', required: true, default: 'pending', options: labelOptions(LEAVE_STATES) },
  { key: 'from_date', label: 'From', type: 'date', required: true },
  { key: 'to_date', label: 'To', type: 'date', required: true },
  { key: 'reason', label: 'Reason', span: 4 },
];

const row = (r: MasterRow) => r as LeaveRow;

export const LEAVE_COLUMNS: Column<MasterRow>[] = [
  {
    key: 'employee',
    label: 'Employee',
    render: (r) => leaveEmployee(row(r)),
    csv: (r) => leaveEmployee(row(r)).replace(/^#/, ''),
  },
  { key: 'from_date', label: 'From', type: 'date', sortable: true },
  { key: 'to_date', label: 'To', type: 'date' },
  { key: 'days', label: 'Days', align: 'right', width: 70, render: (r) => leaveDays(row(r)), csv: (r) => leaveDays(row(r)) },
  { key: 'leave_type', label: 'Type', render: (r) => humanize(typeof r.leave_type === 'string' ? r.leave_type : '') },
  { key: 'reason', label: 'Reason' },
  { key: 'status', label: 'Status', sortable: true, render: (r) => <StatusBadge status={typeof r.status === 'string' ? r.status : ''} /> },
];

export default function LeavesScreen() {
  const { can } = useAuth();
  const toast = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState<unknown>(null);
  const mayManage = can('hrms.manage');

  async function decide(r: LeaveRow, status: 'approved' | 'rejected') {
    setBusy(r.id);
    try {
      await apiClient.put(`/leave-requests/${String(r.id)}`, decisionBody(r, status));
      toast.success(status === 'approved' ? 'Leave approved' : 'Leave rejected');
      void invalidatePrefixes(client, '/leave-requests');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  }

  const rowActions = (r: MasterRow) => {
    const leave = row(r);
    if (!mayManage || leave.status !== 'pending') return null;
    const running = busy === leave.id;
    return (
      <>
        <button type="button" className="icon-btn" title="Approve" aria-label="Approve" disabled={running} onClick={() => void decide(leave, 'approved')}>
          <Check size={15} color="var(--green)" />
        </button>
        <button type="button" className="icon-btn danger" title="Reject" aria-label="Reject" disabled={running} onClick={() => void decide(leave, 'rejected')}>
          <X size={15} />
        </button>
      </>
    );
  };

  return (
    <MasterCrud
      title="Leave Requests"
      sub="Search by type or status (e.g. pending)"
      entity="Leave request"
      path="/leave-requests"
      fields={LEAVE_FIELDS}
      columns={LEAVE_COLUMNS}
      managePermission="hrms.manage"
      defaultSort="from_date"
      rowClassName={(r) => (r.status === 'rejected' ? 'row-muted' : undefined)}
      rowActions={rowActions}
    />
  );
}
