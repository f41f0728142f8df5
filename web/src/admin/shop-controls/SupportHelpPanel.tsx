// Help from support on a shop-server installation: an encrypted copy of the data for a ticket,
// temporary support logins (asked with the browser's prompts, the password shown once) and the
// repaired backups that come back.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { Badge, Checkbox, Field, Modal, formatDateTime, useToast, type BadgeTone } from '../../kit';
import { browserDialogs, type BrowserDialogs } from './browser-dialogs';
import { FRESH, MIN_REASON, temporaryLoginRequest, type SupportDataInfo, type TemporarySupportLogin } from './support-access';

/** The support data copy and the repaired backup may take long. */
const LONG_MS = 900_000;

const statusTone = (status: string): BadgeTone => (status === 'repaired' ? 'green' : status === 'deleted' ? 'gray' : 'blue');

export function SupportHelpPanel({ dialogs = browserDialogs }: { dialogs?: BrowserDialogs }) {
  const query = useList<{ data?: SupportDataInfo }>('/support-data', null, FRESH);
  const toast = useToast();
  const { session } = useAuth();
  const client = useQueryClient();
  const [sending, setSending] = useState(false);
  const [form, setForm] = useState<{ reason: string; ticket: string; agreed: boolean } | null>(null);
  const [login, setLogin] = useState<TemporarySupportLogin | null>(null);
  const info = query.data?.data;
  if (!info) return null;
  // The open logins and the history change together.
  const refetch = () => void invalidatePrefixes(client, '/support-data', '/support-access');

  const send = async () => {
    if (!form || sending) return;
    if (form.reason.trim().length < MIN_REASON) return toast.error('Write the reason (at least 5 characters)');
    if (!form.agreed) return toast.error('Tick the confirmation box first');
    setSending(true);
    try {
      await apiClient.post('/support-data', { reason: form.reason, ticket_ref: form.ticket, confirm: form.agreed }, { timeout: LONG_MS });
      toast.success('Encrypted copy sent to Quillmere support');
      setForm(null);
      refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSending(false);
    }
  };

  const temporaryLogin = async () => {
    const hours = dialogs.prompt('Support access for how many hours? (1-72)', '4');
    const reason = hours === null ? null : dialogs.prompt('Reason (ticket / problem)');
    const request = temporaryLoginRequest(hours, reason);
    if (!request) return;
    try {
      const answer = await apiClient.post<{ data: TemporarySupportLogin }>('/support-access/temporary', request);
      setLogin(answer.data.data);
      refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const endNow = async (id: number) => {
    try {
      await apiClient.delete(`/support-access/temporary/${id}`);
    } catch (error) {
      toast.error(errorMessage(error));
    }
    refetch();
  };

  const repaired = async (uuid: string) => {
    try {
      const answer = await apiClient.post<{ data: { path: string; restore: string } }>(`/support-data/${uuid}/repaired`, undefined, {
        timeout: LONG_MS,
      });
      toast.success('Repaired backup saved on the server');
      dialogs.alert(`${answer.data.data.path}\n\n${answer.data.data.restore}`);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const copy = async () => {
    if (!login) return;
    try {
      await navigator.clipboard.writeText(`${login.username} / ${login.password}`);
      toast.success('Copied');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  return (
    <div className="span-4 support-help">
      <p className="muted">
        Your data stays on this server. Only when you ask for help you can send an encrypted copy for a ticket - it is deleted after 14 days
        or when the ticket closes. A repaired backup is restored only when you decide.
      </p>
      <div className="support-help-actions">
        <button type="button" className="btn" onClick={() => setForm({ reason: '', ticket: '', agreed: false })}>
          Send data to support…
        </button>
        <button type="button" className="btn" onClick={() => void temporaryLogin()}>
          Temporary support login…
        </button>
      </div>
      {info.temporary_access.length > 0 ? (
        <table className="table table-plain" aria-label="Open support logins">
          <tbody>
            {info.temporary_access.map((open) => (
              <tr key={open.id}>
                <td className="mono">{open.username}</td>
                <td>until {open.until ? formatDateTime(open.until) : '-'}</td>
                <td>
                  <button type="button" className="btn btn-sm" onClick={() => void endNow(open.id)}>
                    End now
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      {info.uploads.length > 0 ? (
        <table className="table table-plain">
          <thead>
            <tr>
              <th>Sent</th>
              <th>Ticket / reason</th>
              <th>Status</th>
              <th>Deleted on</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {info.uploads.map((u) => (
              <tr key={u.uuid}>
                <td>{formatDateTime(u.created_at)}</td>
                <td>
                  {u.ticket_ref ? <strong>{u.ticket_ref} </strong> : null}
                  {u.reason}
                </td>
                <td>
                  <Badge tone={statusTone(u.status)}>{u.status}</Badge>
                </td>
                <td>{formatDateTime(u.expires_at)}</td>
                <td>
                  {u.repaired ? (
                    <button type="button" className="btn btn-sm" onClick={() => void repaired(u.uuid)}>
                      Get repaired backup
                    </button>
                  ) : null}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      <Modal
        open={form !== null}
        onClose={() => setForm(null)}
        size="md"
        title="Send data to Quillmere support"
        footer={
          <>
            <button type="button" className="btn" onClick={() => setForm(null)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void send()}>
              {sending ? 'Sending…' : 'Encrypt & send'}
            </button>
          </>
        }
      >
        {form ? (
          <div className="form-grid">
            <Field label="Problem / reason" span={4}>
              <input value={form.reason} onChange={(e) => setForm({ ...form, reason: e.target.value })} />
            </Field>
            <Field label="Ticket no." span={2}>
              <input value={form.ticket} onChange={(e) => setForm({ ...form, ticket: e.target.value })} />
            </Field>
            <span className="span-4">
              <Checkbox
                label={`I (${session?.user?.name || 'admin'}) agree to send a temporary encrypted copy of our shop data to Quillmere support for this problem`}
                checked={form.agreed}
                onChange={(agreed) => setForm({ ...form, agreed })}
              />
            </span>
          </div>
        ) : null}
      </Modal>
      <Modal open={login !== null} onClose={() => setLogin(null)} size="sm" title="Temporary support login">
        {login ? (
          <>
            <p>Give this to Quillmere support (shown only once). It stops working at {formatDateTime(login.until)} or when you end it.</p>
            <p className="mono support-login">
              User: {login.username}
              <br />
              Password: {login.password}
            </p>
            <button type="button" className="btn" onClick={() => void copy()}>
              Copy
            </button>
          </>
        ) : null}
      </Modal>
    </div>
  );
}
