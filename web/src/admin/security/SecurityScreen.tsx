// "Security": the user's own two-step sign-in and devices, and the company's policy.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { invalidatePrefixes, useMySessions, useSecurityPolicy, useTwoFactorStatus } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { Badge, Checkbox, ErrorState, Loading, PageHeader, RecoveryCodes, TwoFactorSetup, formatDateTime, useDialogs, useToast } from '../../kit';
import { SessionsTable } from '../users/SessionsTable';
import type { SignInSession } from '../users/users';
import { idleMinutes, rowSignOut, runningOut, type SecurityPolicy, type TwoFactorStatus } from './security';
import './security.css';

function TwoFactorCard() {
  const status = useTwoFactorStatus<{ data: TwoFactorStatus }>();
  const { session, refresh } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const [fresh, setFresh] = useState<string[] | null>(null);
  const who = session?.user.email ?? '';
  const reload = () => void status.refetch();
  const s = status.data?.data;

  const newCodes = async () => {
    const password = await dialogs.prompt('Enter your password to generate new recovery codes. The old codes stop working.', {
      title: 'New recovery codes',
      label: 'Password',
      inputType: 'password',
      required: true,
    });
    if (password === null) return;
    try {
      const { data } = await apiClient.post<{ data: { recovery_codes: string[] } }>('/auth/2fa/recovery-codes', { password });
      setFresh(data.data.recovery_codes);
      reload();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };
  const disable = async () => {
    const title = 'Disable two-factor authentication';
    const password = await dialogs.prompt('Enter your password.', { title, label: 'Password', inputType: 'password', required: true });
    if (password === null) return;
    const code = await dialogs.prompt('Enter the current 6-digit code from your authenticator app (or a recovery code).', {
      title,
      label: 'Code',
      required: true,
      danger: true,
      confirmText: 'Disable 2FA',
    });
    if (code === null) return;
    try {
      await apiClient.post('/auth/2fa/disable', { password, code: code.trim() });
      toast.success('Two-factor authentication disabled');
      setFresh(null);
      reload();
      await refresh().catch(() => undefined);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  return (
    <section className="card">
      <h3 className="card-title">Two-factor authentication</h3>
      {status.isLoading ? <Loading /> : null}
      {status.error ? <ErrorState error={status.error} onRetry={reload} /> : null}
      {s?.enabled ? (
        <>
          <p>
            <Badge tone="green">enabled</Badge> since {formatDateTime(s.confirmed_at)} · {s.recovery_codes_left} recovery code(s) left
          </p>
          {runningOut(s.recovery_codes_left) && !fresh ? (
            <p className="alert alert-error">You are running out of recovery codes - generate new ones.</p>
          ) : null}
          {fresh ? (
            <RecoveryCodes codes={fresh} who={who} doneLabel="Done" onDone={() => setFresh(null)} />
          ) : (
            <div className="sec-buttons">
              <button type="button" className="btn" onClick={() => void newCodes()}>
                New recovery codes
              </button>
              <button type="button" className="btn btn-danger" onClick={() => void disable()}>
                Disable
              </button>
            </div>
          )}
          {s.required ? (
            <p className="muted small">Your company requires two-factor authentication; if you disable it you must set it up again before continuing.</p>
          ) : null}
        </>
      ) : s ? (
        <>
          <p>
            <Badge tone={s.required ? 'red' : 'gray'}>off</Badge> {s.required ? <span className="text-red">Required by your company</span> : null}
          </p>
          <TwoFactorSetup
            who={who}
            onEnabled={() => {
              toast.success('Two-factor authentication is on');
              reload();
              void refresh().catch(() => undefined);
            }}
          />
        </>
      ) : null}
    </section>
  );
}

function SecurityPolicyCard() {
  const policy = useSecurityPolicy<{ data: SecurityPolicy }>(true);
  const { refresh } = useAuth();
  const toast = useToast();
  const [require2fa, setRequire2fa] = useState(false);
  const [idle, setIdle] = useState('0');
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    const p = policy.data?.data;
    if (!p) return;
    setRequire2fa(p.require_2fa);
    setIdle(String(p.session_idle_minutes));
  }, [policy.data]);
  const save = async () => {
    setSaving(true);
    try {
      await apiClient.put('/security-policy', { require_2fa: require2fa, session_idle_minutes: idleMinutes(idle) });
      toast.success('Security policy saved');
      void policy.refetch();
      await refresh().catch(() => undefined);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className="card">
      <h3 className="card-title">Company security policy</h3>
      {policy.isLoading ? <Loading /> : null}
      {policy.error ? <ErrorState error={policy.error} onRetry={() => void policy.refetch()} /> : null}
      {policy.data ? (
        <>
          <Checkbox label="Require 2FA for all users" checked={require2fa} onChange={setRequire2fa} />
          <p className="muted small">
            Users without two-factor authentication are sent to set it up right after signing in and cannot use anything else until they do.
          </p>
          <label className="field">
            <span className="field-label">Idle timeout (minutes)</span>
            <input className="input" type="number" min={0} max={1440} value={idle} onChange={(e) => setIdle(e.target.value)} />
            <span className="field-hint">Sign a device out after this many minutes without activity. 0 = off (tokens still expire after 12 hours).</span>
          </label>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save policy'}
          </button>
        </>
      ) : null}
    </section>
  );
}

function MyDevicesCard() {
  const sessions = useMySessions<{ data: SignInSession[] }>();
  const client = useQueryClient();
  const { logout } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const [busyId, setBusyId] = useState<SignInSession['id'] | null>(null);
  const rows = sessions.data?.data ?? [];
  const reload = () => void invalidatePrefixes(client, '/auth/sessions');
  const others = async () => {
    if (!(await dialogs.confirm('Sign out of every other device? They will need to sign in again.', { confirmText: 'Sign out others' }))) return;
    try {
      const { data } = await apiClient.post<{ message?: string }>('/auth/sessions/logout-others');
      toast.success(data.message ?? 'Done');
      reload();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };
  const revoke = async (row: SignInSession) => {
    if (rowSignOut(row) === 'logout') {
      if (await dialogs.confirm('Sign out of this device?')) await logout();
      return;
    }
    setBusyId(row.id);
    try {
      await apiClient.delete(`/auth/sessions/${String(row.id)}`);
      toast.success('Device signed out');
      reload();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusyId(null);
    }
  };
  return (
    <section className="card">
      <div className="sec-card-head">
        <h3 className="card-title">My devices</h3>
        <button type="button" className="btn" disabled={!rows.some((r) => !r.current)} onClick={() => void others()}>
          Sign out all other devices
        </button>
      </div>
      {sessions.error ? (
        <ErrorState error={sessions.error} onRetry={reload} />
      ) : (
        <SessionsTable rows={rows} loading={sessions.isLoading} onRevoke={(r) => void revoke(r)} busyId={busyId} />
      )}
    </section>
  );
}

export default function SecurityScreen() {
  const { session, can } = useAuth();
  const policyCard = !!session?.company && can('settings.manage');
  return (
    <div className="page">
      <PageHeader title="Security" sub="Two-factor authentication, signed-in devices and session policy" />
      <div className="sec-cards">
        <TwoFactorCard />
        {policyCard ? <SecurityPolicyCard /> : null}
      </div>
      <MyDevicesCard />
    </div>
  );
}
