// The company tab's rules: which actions the header and the user rows offer, the reason a
// support login needs, the profile body, and the settings working copy with its locks.
import type { DeletionRequest, SupportTicket, Tenant } from '../../core/records';
import type { FormField, FormRecord } from '../../kit';
import type { Abilities } from '../abilities';
import { GST_STATES } from '../api';

export interface CompanyUser {
  id: number;
  name: string;
  email?: string | null;
  username?: string | null;
  phone?: string | null;
  roles?: { name: string }[];
  is_active: boolean;
  last_login_at?: string | null;
  last_login_ip?: string | null;
}

export interface CompanyBranch {
  id?: number;
  name: string;
  code?: string | null;
  is_active?: boolean;
}

export interface CompanyDetailAnswer {
  company: Tenant;
  users: CompanyUser[];
  branches: CompanyBranch[];
  tickets: SupportTicket[];
  deletion_request: DeletionRequest | null;
}

/** Full access: the viewer's list (missing counts as ["*"]) holds "*" itself. */
export function hasFullAccess(abilities: Abilities): boolean {
  return (abilities ?? ['*']).includes('*');
}

export interface HeaderActions {
  activate: boolean;
  suspend: boolean;
  loginAs: boolean;
  startDeletion: boolean;
}

/** A deleted company keeps only refresh; "Login as" needs a live, active company and full access. */
export function headerActions(company: Pick<Tenant, 'is_active' | 'deleted_at'>, fullAccess: boolean): HeaderActions {
  const deleted = !!company.deleted_at;
  const suspended = !company.is_active;
  return {
    activate: !deleted && suspended,
    suspend: !deleted && !suspended,
    loginAs: !deleted && !suspended && fullAccess,
    startDeletion: !deleted,
  };
}

/** A user's own "Login as this user": active users, full access; the company's state is the server's call. */
export function userLoginAs(user: Pick<CompanyUser, 'is_active'>, fullAccess: boolean): boolean {
  return user.is_active && fullAccess;
}

/** The reason a support login sends: trimmed, at least 5 characters; null sends nothing. */
export function loginAsReason(answer: string | null | undefined): string | null {
  const reason = (answer ?? '').trim();
  return reason.length >= 5 ? reason : null;
}

export const COMPANY_PROFILE_FIELDS: readonly FormField[] = [
  { key: 'name', label: 'Name', required: true, span: 2 },
  { key: 'legal_name', label: 'Legal name', span: 2 },
  { key: 'owner_name', label: 'Owner name', span: 2 },
  { key: 'gstin', label: 'GSTIN', hint: 'Uppercase, 15 characters' },
  { key: 'drug_licence_no', label: 'Drug licence no.' },
  { key: 'phone', label: 'Phone', type: 'tel' },
  { key: 'email', label: 'Email', type: 'email' },
  { key: 'city', label: 'City' },
  { key: 'pincode', label: 'Pincode' },
  { key: 'address', label: 'Address', type: 'textarea', span: 4 },
  { key: 'state', label: 'State', span: 2 },
  { key: 'state_code', label: 'State code' },
  { key: 'subdomain', label: 'Sub-domain', hint: 'shopname → shopname.<platform domain>; empty = from the name', span: 2 },
  { key: 'domain', label: 'Own domain', hint: 'e.g. shop.example.in (optional)', span: 2 },
];

/** The profile body: GSTIN upper case; an empty state code from the GSTIN; an empty state from the code. */
export function profileBody(values: FormRecord): FormRecord {
  const body = { ...values };
  if (typeof body.gstin === 'string') body.gstin = body.gstin.toUpperCase();
  const gstin = typeof body.gstin === 'string' ? body.gstin : '';
  if (!body.state_code && /^\d{2}/.test(gstin)) body.state_code = gstin.slice(0, 2);
  const code = typeof body.state_code === 'string' ? body.state_code : '';
  if (!body.state && GST_STATES[code]) body.state = GST_STATES[code];
  return body;
}

export type Settings = Record<string, unknown>;

export interface CompanySettingsAnswer {
  defaults: Settings;
  settings: Settings;
  locked: string[];
  deployment?: 'cloud' | 'local' | null;
  gst_billing?: 'gst' | 'non_gst' | null;
}

export interface SettingsWork {
  settings: Settings;
  deployment: string;
  locked: string[];
  gst_billing: string;
}

/** The defaults overlaid with the company's own settings, and the vendor's choices. */
export function workingCopy(answer: CompanySettingsAnswer): SettingsWork {
  return {
    settings: { ...(answer.defaults ?? {}), ...(answer.settings ?? {}) },
    deployment: answer.deployment || 'cloud',
    locked: [...(answer.locked ?? [])],
    gst_billing: answer.gst_billing || 'gst',
  };
}

/** Ticking a lock adds the key once; unticking removes it. */
export function toggleLock(locked: readonly string[], key: string, on: boolean): string[] {
  const rest = locked.filter((k) => k !== key);
  return on ? [...rest, key] : rest;
}

/** "Save" sends the working copy whole. */
export function settingsBody(work: SettingsWork): Record<string, unknown> {
  return { settings: work.settings, deployment: work.deployment, gst_billing: work.gst_billing, locked: work.locked };
}
