import { Trash2 } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { Field, Kbd, Modal, firstError, useShortcut } from '../../kit';
import { adminPost, useAdminAction } from '../api';
import { DEFAULT_RETENTION_DAYS, canStartDeletion, deletionBody } from './deletion';
import './deletion.css';

/** "Start deletion": the reason, the retention days and the company's name typed to confirm. */
export function CompanyDeletionModal({
  open,
  company,
  onClose,
}: {
  open: boolean;
  company: { id: number; name: string };
  onClose: () => void;
}) {
  const { run, busy, errors } = useAdminAction();
  const [reason, setReason] = useState('');
  const [retention, setRetention] = useState(String(DEFAULT_RETENTION_DAYS));
  const [typed, setTyped] = useState('');

  // Every opening starts from empty fields and the default retention.
  useEffect(() => {
    if (!open) return;
    setReason('');
    setRetention(String(DEFAULT_RETENTION_DAYS));
    setTyped('');
  }, [open]);

  const ready = canStartDeletion(company.name, typed, reason) && !busy;
  const start = async () => {
    if (!ready) return;
    const answer = await run(() => adminPost(`/companies/${company.id}/deletion`, deletionBody(reason, retention)), 'Deletion workflow started');
    if (answer !== undefined) onClose();
  };
  useShortcut('save', () => (open ? (void start(), true) : false));
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void start();
  };
  const alert = firstError(errors.company) ?? firstError(errors.request);

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="md"
      title="Start company deletion"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Esc" />
          </button>
          <button type="submit" form="company-deletion-form" className="btn btn-danger" disabled={!ready}>
            <Trash2 size={14} aria-hidden="true" /> Start deletion <Kbd k="Ctrl+S" />
          </button>
        </>
      }
    >
      <form id="company-deletion-form" className="sa-deletion-form" onSubmit={submit}>
        <div className="alert alert-error">
          This starts the tenant deletion workflow for <b>{company.name}</b>: the request must be verified (data archived and the
          company emailed) and the data is purged after the retention period. It cannot be undone after purge.
        </div>
        {alert ? (
          <div className="alert alert-error" role="alert">
            {alert}
          </div>
        ) : null}
        <Field label="Reason" required error={errors.reason}>
          <input className="input" maxLength={255} value={reason} onChange={(e) => setReason(e.target.value)} />
        </Field>
        <Field label="Retention days" error={errors.retention_days} hint="Archive kept and data recoverable for this many days">
          <input className="input" type="number" min={1} max={3650} value={retention} onChange={(e) => setRetention(e.target.value)} />
        </Field>
        <Field label={`Type the company name ${company.name} to confirm`} required>
          <input className="input" autoComplete="off" value={typed} onChange={(e) => setTyped(e.target.value)} />
        </Field>
      </form>
    </Modal>
  );
}
