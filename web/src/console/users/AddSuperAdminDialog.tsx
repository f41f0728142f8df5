import { UserPlus } from 'lucide-react';
import { useState } from 'react';
import { Field, Kbd, Modal, useShortcut } from '../../kit';
import { PasswordField, adminPost, passwordProblem, useAdminAction } from '../api';
import { STAFF_PASSWORD_MIN, passwordMessage, staffBody, staffFormReady, type PlatformRole, type StaffForm } from './people';

const PASSWORD_HINT = 'Min 10 characters, letters and numbers';

function SaveKey({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => {
    onSave();
    return true;
  });
  return null;
}

interface FormProps {
  onClose: () => void;
  title: string;
  success: string;
  /** With roles: a role select, `support` chosen at first. */
  roles?: readonly PlatformRole[];
  warning?: string;
}

// Mounted only while open, so that each opening starts empty.
function StaffFormDialog({ onClose, title, success, roles, warning }: FormProps) {
  const { run, busy, errors } = useAdminAction();
  const [form, setForm] = useState<StaffForm>({ name: '', email: '', password: '', platform_role: roles ? 'support' : undefined });
  const set = (patch: Partial<StaffForm>) => setForm((f) => ({ ...f, ...patch }));
  const ready = staffFormReady(form);
  // The staff dialog only holds back a bad password; blanks are caught when sending.
  const enabled = !busy && (roles ? !passwordProblem(form.password, STAFF_PASSWORD_MIN) : ready);
  const add = async () => {
    if (busy || !ready) return;
    const body = await run(() => adminPost('/super-admins', staffBody(form)), success);
    if (body) onClose();
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={title}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Esc" />
          </button>
          <button type="button" className="btn btn-primary" disabled={!enabled} onClick={() => void add()}>
            <UserPlus size={14} aria-hidden="true" /> Add <Kbd k="Ctrl+S" />
          </button>
        </>
      }
    >
      <SaveKey onSave={() => void add()} />
      {warning ? <div className="alert alert-warn">{warning}</div> : null}
      <div className="form-grid">
        <Field label="Name" required span={2} error={errors.name}>
          <input className="input" value={form.name} onChange={(e) => set({ name: e.target.value })} />
        </Field>
        <Field label="Email" required span={2} error={errors.email}>
          <input className="input" type="email" value={form.email} onChange={(e) => set({ email: e.target.value })} />
        </Field>
        {roles ? (
          <Field label="Role" span={2} error={errors.platform_role}>
            <select className="input" value={form.platform_role} onChange={(e) => set({ platform_role: e.target.value })}>
              {roles.map((r) => (
                <option key={r.key} value={r.key}>
                  {r.label}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        <Field
          label="Password"
          required
          span={4}
          hint={PASSWORD_HINT}
          error={passwordMessage(form.password, STAFF_PASSWORD_MIN, errors.password)}
        >
          <PasswordField value={form.password} onChange={(password) => set({ password })} minLength={STAFF_PASSWORD_MIN} />
        </Field>
      </div>
    </Modal>
  );
}

/** Adds a platform super admin (full control of every company). */
export function AddSuperAdminDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return open ? (
    <StaffFormDialog
      onClose={onClose}
      title="Add super admin"
      success="Super admin added"
      warning="A super admin has full control of every company on the platform."
    />
  ) : null;
}

/** Adds a platform staff member with one of the roles. */
export function AddStaffDialog({ open, onClose, roles }: { open: boolean; onClose: () => void; roles: readonly PlatformRole[] }) {
  return open ? <StaffFormDialog onClose={onClose} title="Add platform staff" success="Staff member added" roles={roles} /> : null;
}
