import { Pencil } from 'lucide-react';
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidatePrefixes } from '../../core/data';
import type { Tenant } from '../../core/records';
import { LocalForm, formatDateTime, type FormRecord } from '../../kit';
import { ADMIN_BASE, adminPut } from '../api';
import { COMPANY_PROFILE_FIELDS, profileBody } from './company-detail';

const dash = (v: unknown) => (v === null || v === undefined || v === '' ? '-' : String(v));

/** The company's profile as a key/value list, edited in a record form. */
export function CompanyProfileCard({ company }: { company: Tenant }) {
  const client = useQueryClient();
  const [editing, setEditing] = useState(false);
  const address = [company.address, company.city, company.state, company.pincode].filter(Boolean).join(', ');
  const rows: [string, unknown, boolean?][] = [
    ['Code', company.code, true],
    ['Legal name', company.legal_name],
    ['Owner', company.owner_name],
    ['GSTIN', company.gstin, true],
    ['Drug licence', company.drug_licence_no],
    ['Phone', company.phone],
    ['Email', company.email],
    ['Address', address],
    ['State code', company.state_code],
    ['Web address', company.web_address],
    ['Created', company.created_at ? formatDateTime(company.created_at) : ''],
    ['Last activity', company.last_activity_at ? formatDateTime(company.last_activity_at) : ''],
  ];
  return (
    <div className="card">
      <div className="card-head">
        <h3 className="card-title">Profile</h3>
        <button type="button" className="btn btn-sm" onClick={() => setEditing(true)}>
          <Pencil size={14} aria-hidden="true" /> Edit
        </button>
      </div>
      <dl className="sa-kv">
        {rows.map(([label, value, mono]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd className={mono ? 'mono' : undefined}>{dash(value)}</dd>
          </div>
        ))}
        {company.suspended_reason ? (
          <div>
            <dt>Suspended</dt>
            <dd className="text-danger">{company.suspended_reason}</dd>
          </div>
        ) : null}
      </dl>
      <LocalForm
        open={editing}
        onClose={() => setEditing(false)}
        title="Company profile"
        fields={COMPANY_PROFILE_FIELDS}
        record={company as unknown as FormRecord}
        onSubmit={async (body) => {
          await adminPut(`/companies/${company.id}`, profileBody(body));
          await invalidatePrefixes(client, ADMIN_BASE);
        }}
      />
    </div>
  );
}
