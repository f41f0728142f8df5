// The uploader tokens: generate (shown once with its command), list and revoke.
import { KeyRound } from 'lucide-react';
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Badge, Modal, copyText, formatDateTime, useDialogs, useToast } from '../../kit';
import { uploaderCommand, type SyncToken } from './sync';

const TYPES_TEXT = 'items, stock_snapshot, sales_history, purchase_history, suppliers, customers, doctors, outstanding';

/** Selects the whole text with one click. */
function selectAll(e: React.MouseEvent<HTMLElement>) {
  const range = document.createRange();
  range.selectNodeContents(e.currentTarget);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
}

function CreatedDialog({
  created,
  label,
  program,
  inbox,
  onClose,
}: {
  created: { name: string; token: string };
  label: string;
  program: string;
  inbox: string;
  onClose: () => void;
}) {
  const toast = useToast();
  const command = uploaderCommand(created.token, program);
  const copy = async (text: string, done: string) => {
    if (await copyText(text)) toast.success(done);
    else toast.error('Could not copy - select the text and copy manually.');
  };
  return (
    <Modal
      open
      size="lg"
      onClose={onClose}
      closeOnBackdrop={false}
      title={`Token "${created.name}" created`}
      footer={
        <button type="button" className="btn btn-primary" onClick={onClose}>
          I have saved it
        </button>
      }
    >
      <p className="sam-warning">Copy this token now - it is shown only once and cannot be retrieved later.</p>
      <div className="sam-code-row">
        <code className="sam-code" data-testid="sync-token" onClick={selectAll}>
          {created.token}
        </code>
        <button type="button" className="btn btn-sm" onClick={() => void copy(created.token, 'Token copied.')}>
          Copy
        </button>
      </div>
      <p>Uploader command (run on the {label} PC after exporting; change type and the file for other reports):</p>
      <div className="sam-code-row">
        <code className="sam-code" data-testid="sync-command" onClick={selectAll}>
          {command}
        </code>
        <button type="button" className="btn btn-sm" onClick={() => void copy(command, 'Command copied.')}>
          Copy
        </button>
      </div>
      <p className="muted">
        Types: {TYPES_TEXT}. The saved {label} profile for the type is used; with auto-commit on it imports immediately, otherwise it
        waits here for review.{inbox ? ` Alternatively drop files into ${inbox}.` : ''}
      </p>
    </Modal>
  );
}

export function SyncTokens({ tokens, label, program, inbox }: { tokens: SyncToken[]; label: string; program: string; inbox: string }) {
  const dialogs = useDialogs();
  const toast = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [created, setCreated] = useState<{ name: string; token: string } | null>(null);

  const generate = async () => {
    const name = await dialogs.prompt(`Name this uploader token (e.g. the ${label} PC it will run on).`, {
      label: 'Token name',
      required: true,
      confirmText: 'Generate',
    });
    if (name === null) return;
    setBusy(true);
    try {
      const answer = (await apiClient.post<{ data?: { token?: string } }>('/samarth/tokens', { name })).data;
      void invalidatePrefixes(client, '/samarth/status');
      if (answer.data?.token) setCreated({ name, token: answer.data.token });
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const revoke = async (t: SyncToken) => {
    const ok = await dialogs.confirm(`Revoke token "${t.name}" (…${t.token_hint})? The uploader using it will stop working immediately.`, {
      danger: true,
      confirmText: 'Revoke',
    });
    if (!ok) return;
    try {
      await apiClient.delete(`/samarth/tokens/${t.id}`);
      toast.success('Token revoked.');
      void invalidatePrefixes(client, '/samarth/status');
    } catch (e) {
      toast.error(errorMessage(e));
    }
  };

  return (
    <section className="card sam-section">
      <div className="sam-section-head">
        <h3>Automatic uploader tokens</h3>
        <button type="button" className="btn" disabled={busy} onClick={() => void generate()}>
          <KeyRound size={14} aria-hidden /> Generate token
        </button>
      </div>
      <p className="muted">
        A script on the {label} PC can post the daily export straight to Quillmere with a sync token (no login needed). Tokens are stored
        hashed; revoke one if the PC is lost.{inbox ? ` The server also watches the inbox folder ${inbox} for new export files.` : ''}
      </p>
      {tokens.length === 0 ? (
        <p className="muted">No uploader tokens yet.</p>
      ) : (
        <table className="table sam-table" aria-label="Uploader tokens">
          <thead>
            <tr>
              <th>Name</th>
              <th>Token</th>
              <th>Created by</th>
              <th>Last used</th>
              <th>Status</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {tokens.map((t) => (
              <tr key={String(t.id)} className={t.revoked_at ? 'sam-dim' : undefined}>
                <td>{t.name}</td>
                <td className="mono">…{t.token_hint}</td>
                <td>{t.user?.name ?? ''}</td>
                <td>{t.last_used_at ? formatDateTime(t.last_used_at) : 'never'}</td>
                <td>
                  {t.revoked_at ? (
                    <Badge tone="red" title={formatDateTime(t.revoked_at)}>
                      revoked
                    </Badge>
                  ) : (
                    <Badge tone="green">active</Badge>
                  )}
                </td>
                <td>
                  {!t.revoked_at && (
                    <button type="button" className="btn btn-sm btn-danger" onClick={() => void revoke(t)}>
                      Revoke
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {created && <CreatedDialog created={created} label={label} program={program} inbox={inbox} onClose={() => setCreated(null)} />}
    </section>
  );
}
