// A user's signed-in devices: sign one or all out, or remove their two-step sign-in.
import { useState } from 'react';
import { useUserSessions } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { ErrorState, Modal, useDialogs, useToast } from '../../kit';
import { SessionsTable } from './SessionsTable';
import type { SignInSession } from './users';

export function UserSessionsDialog({ user, onClose }: { user: { id: number; name: string } | null; onClose: () => void }) {
  const sessions = useUserSessions<{ data: SignInSession[] }>(user?.id);
  const toast = useToast();
  const dialogs = useDialogs();
  const [busyId, setBusyId] = useState<SignInSession['id'] | null>(null);
  if (!user) return null;
  const rows = sessions.data?.data ?? [];
  const base = `/users/${String(user.id)}`;

  const revoke = async (row: SignInSession) => {
    setBusyId(row.id);
    try {
      await apiClient.delete(`${base}/sessions/${String(row.id)}`);
      toast.success('Device signed out');
      void sessions.refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusyId(null);
    }
  };
  const action = async (question: string, confirmText: string, path: string) => {
    if (!(await dialogs.confirm(question, { danger: true, confirmText }))) return;
    try {
      const { data } = await apiClient.post<{ message?: string }>(path);
      toast.success(data.message ?? 'Done');
      void sessions.refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="xl"
      title={`Sessions - ${user.name}`}
      footer={
        <>
          <button
            type="button"
            className="btn"
            onClick={() =>
              void action(
                `Remove two-factor authentication for ${user.name}? Use this when they lost their phone and recovery codes. They are signed out everywhere and must set it up again if your company requires it.`,
                'Reset 2FA',
                `${base}/2fa/reset`,
              )
            }
          >
            Reset 2FA
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={rows.length === 0}
            onClick={() => void action(`Sign ${user.name} out of every device?`, 'Sign out everywhere', `${base}/sessions/revoke-all`)}
          >
            Sign out everywhere
          </button>
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
        </>
      }
    >
      {sessions.error ? (
        <ErrorState error={sessions.error} onRetry={() => void sessions.refetch()} />
      ) : (
        <SessionsTable rows={rows} loading={sessions.isLoading} onRevoke={(r) => void revoke(r)} busyId={busyId} />
      )}
    </Modal>
  );
}
