import { KeyRound } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useAuth } from '../../core/session';
import { Field, Kbd, Modal, useShortcut } from '../../kit';
import { PasswordField, adminPost, passwordProblem, useAdminAction } from '../api';
import { STAFF_PASSWORD_MIN, passwordMessage } from './people';

/** Shop users' passwords need 8 characters; the viewer's own (platform staff) needs 10. */
const SHOP_PASSWORD_MIN = 8;

function SaveKey({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => {
    onSave();
    return true;
  });
  return null;
}

/** Sets a new password for a user; the server ends every sign-in of theirs. */
export function ResetPasswordModal({
  user,
  onClose,
  onDone,
}: {
  user: { id: number; name: string; email?: string | null };
  onClose: () => void;
  onDone?: () => void;
}) {
  const { session } = useAuth();
  const min = session?.user?.id === user.id ? STAFF_PASSWORD_MIN : SHOP_PASSWORD_MIN;
  const { run, busy, errors } = useAdminAction();
  const [password, setPassword] = useState('');
  useEffect(() => setPassword(''), [user.id]);

  const problem = passwordProblem(password, min);
  const save = async () => {
    if (busy || problem) return;
    const body = await run(() => adminPost(`/users/${user.id}/password`, { password }), `Password reset for ${user.name} - logged out everywhere`);
    if (!body) return;
    onDone?.();
    onClose();
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={`Reset password - ${user.name}`}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Esc" />
          </button>
          <button type="button" className="btn btn-primary" disabled={busy || !!problem} onClick={() => void save()}>
            <KeyRound size={14} aria-hidden="true" /> Reset password <Kbd k="Ctrl+S" />
          </button>
        </>
      }
    >
      <SaveKey onSave={() => void save()} />
      <p className="muted">
        {user.email ? `${user.email}. ` : ''}Copy the new password before saving - the user is logged out of every device.
      </p>
      <Field label="New password" required hint={`Min ${min} characters, letters and numbers`} error={passwordMessage(password, min, errors.password)}>
        <PasswordField value={password} onChange={setPassword} minLength={min} />
      </Field>
    </Modal>
  );
}
