import { Ban, LogIn, RefreshCw, ShieldCheck, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { startImpersonation, useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { Badge, ErrorState, Loading, Spinner, SubTabs, useDialogs } from '../../kit';
import { ADMIN_BASE, adminPost, useAdminAction } from '../api';
import { CompanyBranchesTab } from './CompanyBranchesTab';
import { CompanyDeletionModal } from './CompanyDeletionModal';
import { CompanyDeletionTab } from './CompanyDeletionTab';
import { CompanyProfileCard } from './CompanyProfileCard';
import { CompanySettingsTab } from './CompanySettingsTab';
import { CompanyTicketsTab } from './CompanyTicketsTab';
import { CompanyUsersTab } from './CompanyUsersTab';
import { hasFullAccess, headerActions, loginAsReason, type CompanyDetailAnswer, type CompanyUser } from './company-detail';

type SubTab = 'overview' | 'users' | 'branches' | 'tickets' | 'settings' | 'deletion';

/** One company's tab: profile, users, branches, tickets, settings, suspension, support login, deletion. */
export default function CompanyDetail() {
  const { params, setTitle } = useTab();
  const id = typeof params.id === 'number' ? params.id : Number(params.id) || 0;
  if (!id) return <div className="state state-error" role="alert">No company selected.</div>;
  return <CompanyScreen id={id} setTitle={setTitle} />;
}

function CompanyScreen({ id, setTitle }: { id: number; setTitle: (title: string) => void }) {
  const { session } = useAuth();
  const dialogs = useDialogs();
  const { run, busy } = useAdminAction();
  const [tab, setTab] = useState<SubTab>('overview');
  const [deleting, setDeleting] = useState(false);
  const query = useList<{ data?: CompanyDetailAnswer }>(`${ADMIN_BASE}/companies/${id}`);
  const detail = query.data?.data;
  const name = detail?.company.name;
  useEffect(() => {
    if (name) setTitle(name);
  }, [name, setTitle]);

  if (query.isError && !detail) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!detail) return <Loading label="Loading company…" />;
  const { company, users, branches, tickets, deletion_request: deletion } = detail;
  const fullAccess = hasFullAccess(session?.platform_abilities);
  const actions = headerActions(company, fullAccess);

  const suspend = async () => {
    const reason = await dialogs.prompt(
      <>
        Suspend <b>{company.name}</b>? All its users are logged out and cannot sign in until re-activated.
      </>,
      { title: 'Suspend company', label: 'Reason', required: true, danger: true, confirmText: 'Suspend' },
    );
    const trimmed = (reason ?? '').trim();
    if (!trimmed) return;
    await run(() => adminPost(`/companies/${id}/suspend`, { reason: trimmed }), 'Company suspended');
  };

  const activate = async () => {
    const yes = await dialogs.confirm(
      <>
        Re-activate <b>{company.name}</b>?
      </>,
      { confirmText: 'Activate' },
    );
    if (yes) await run(() => adminPost(`/companies/${id}/activate`), 'Company activated');
  };

  const loginAs = async (user?: CompanyUser) => {
    const who = user ? `${user.name} (${user.email ?? ''})` : 'the company admin';
    const answer = await dialogs.prompt(
      <>
        <p>
          Log in to <b>{company.name}</b> as {who} for support?
        </p>
        <p className="muted">
          A reason is required. The session is recorded (who, why, every change) and lasts 60 minutes; the shop sees it in its
          support-access history when it keeps one. Use “Return to Super Admin” in the red banner to come back.
        </p>
      </>,
      { title: 'Login as company', label: 'Reason (ticket / complaint)', required: true, confirmText: 'Login as' },
    );
    const reason = loginAsReason(answer);
    if (!reason) return;
    const body = user ? { reason, user_id: user.id } : { reason };
    const answered = await run<{ data?: { token?: string } }>(() => adminPost(`/companies/${id}/impersonate`, body));
    const token = answered?.data?.token;
    if (token) startImpersonation(token, company.name);
  };

  const tabs: { value: SubTab; label: string }[] = [
    { value: 'overview', label: 'Overview' },
    { value: 'users', label: `Users (${users.length})` },
    { value: 'branches', label: `Branches (${branches.length})` },
    { value: 'tickets', label: `Tickets (${tickets.length})` },
    { value: 'settings', label: 'Settings' },
    { value: 'deletion', label: deletion ? `Deletion · ${deletion.status}` : 'Deletion' },
  ];

  return (
    <section className="page sa-company">
      <div className="card co-head">
        <div>
          <h2>
            {company.name} {company.deleted_at ? <Badge tone="red">deleted</Badge> : null}
            {company.is_demo ? <Badge tone="purple">demo</Badge> : null}
          </h2>
          <div className="co-head-meta">
            {company.code ? <span className="mono">{company.code}</span> : null}
            {company.suspended_reason ? <span className="text-danger">Suspended: {company.suspended_reason}</span> : null}
          </div>
        </div>
        <div className="co-actions">
          <button type="button" className="btn" title="Refresh" aria-label="Refresh" disabled={query.isFetching} onClick={() => void query.refetch()}>
            {query.isFetching ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />}
          </button>
          {actions.activate ? (
            <button type="button" className="btn btn-success" disabled={busy} onClick={() => void activate()}>
              <ShieldCheck size={14} aria-hidden="true" /> Activate
            </button>
          ) : null}
          {actions.suspend ? (
            <button type="button" className="btn btn-warning" disabled={busy} onClick={() => void suspend()}>
              <Ban size={14} aria-hidden="true" /> Suspend
            </button>
          ) : null}
          {actions.loginAs ? (
            <button type="button" className="btn" disabled={busy} onClick={() => void loginAs()}>
              <LogIn size={14} aria-hidden="true" /> Login as
            </button>
          ) : null}
          {actions.startDeletion ? (
            <button type="button" className="btn btn-danger" disabled={busy} onClick={() => setDeleting(true)}>
              <Trash2 size={14} aria-hidden="true" /> Start deletion
            </button>
          ) : null}
        </div>
      </div>
      <SubTabs<SubTab> value={tab} onChange={setTab} items={tabs} />
      {tab === 'overview' ? <CompanyProfileCard company={company} /> : null}
      {tab === 'users' ? (
        <CompanyUsersTab companyName={company.name} users={users} fullAccess={fullAccess} onLoginAs={(u) => void loginAs(u)} />
      ) : null}
      {tab === 'branches' ? <CompanyBranchesTab companyName={company.name} branches={branches} /> : null}
      {tab === 'tickets' ? <CompanyTicketsTab tickets={tickets} /> : null}
      {tab === 'settings' ? <CompanySettingsTab companyId={id} /> : null}
      {tab === 'deletion' ? (
        <CompanyDeletionTab
          company={{ id: company.id, name: company.name, status: company.is_active ? 'active' : 'suspended' }}
          deletion={deletion}
          onChanged={() => void query.refetch()}
        />
      ) : null}
      <CompanyDeletionModal
        open={deleting}
        company={{ id: company.id, name: company.name }}
        onClose={() => {
          setDeleting(false);
          void query.refetch();
        }}
      />
    </section>
  );
}
