import { useEffect, useState } from 'react';
import { Field, Kbd, Modal, Spinner, useShortcut } from '../../kit';
import { adminPost, adminPut, useAdminAction } from '../api';
import { ANNOUNCEMENT_LEVELS, announcementBody, announcementForm, type Announcement, type AnnouncementForm } from './platform';

/**
 * Creates or edits one announcement, with the banner as the shops will see it. `zone` is the
 * platform's time zone as the list names it: the times are shown and sent in it.
 */
export function AnnouncementDialog({
  open,
  record,
  zone,
  onClose,
}: {
  open: boolean;
  record: Announcement | null;
  zone?: string | null;
  onClose: () => void;
}) {
  const [form, setForm] = useState<AnnouncementForm>(() => announcementForm(record, zone));
  const { run, busy, errors } = useAdminAction();
  useEffect(() => {
    if (open) setForm(announcementForm(record, zone));
  }, [open, record, zone]);
  const set = <K extends keyof AnnouncementForm>(key: K, value: AnnouncementForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const blank = !form.title.trim();

  const save = async () => {
    if (busy || blank) return;
    const body = announcementBody(form);
    const done = await run(
      () => (record ? adminPut(`/announcements/${record.id}`, body) : adminPost('/announcements', body)),
      'Announcement saved',
    );
    if (done !== undefined) onClose();
  };
  useShortcut('save', () => {
    if (!open) return false;
    void save();
    return true;
  });

  return (
    <Modal
      open={open}
      size="lg"
      title={record ? 'Edit announcement' : 'New announcement'}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Esc" />
          </button>
          <button type="button" className="btn btn-primary" disabled={busy || blank} onClick={() => void save()}>
            {busy ? <Spinner /> : null} Save <Kbd k="Ctrl+S" />
          </button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Title" required span={3} error={errors.title}>
          <input className="input" maxLength={255} value={form.title} onChange={(e) => set('title', e.target.value)} />
        </Field>
        <Field label="Level" error={errors.level}>
          <select className="input" value={form.level} onChange={(e) => set('level', e.target.value)}>
            {ANNOUNCEMENT_LEVELS.map((l) => (
              <option key={l} value={l}>
                {l}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Message" span={4} error={errors.body}>
          <textarea className="input" rows={3} maxLength={5000} value={form.body} onChange={(e) => set('body', e.target.value)} />
        </Field>
        <Field label="Show from" hint="Blank = immediately" error={errors.starts_at}>
          <input className="input" type="datetime-local" value={form.starts_at} onChange={(e) => set('starts_at', e.target.value)} />
        </Field>
        <Field label="Show until" hint="Blank = no end" error={errors.ends_at}>
          <input className="input" type="datetime-local" value={form.ends_at} onChange={(e) => set('ends_at', e.target.value)} />
        </Field>
        <div className="field">
          <label className="check">
            <input type="checkbox" checked={form.is_active} onChange={(e) => set('is_active', e.target.checked)} /> Active
          </label>
        </div>
      </div>
      <h4>Preview</h4>
      <div className="ann-preview">
        <div className={`saas-banner saas-banner-${form.level}`}>
          <span className="saas-banner-text">
            <b>{form.title.trim() || 'Title'}</b> {form.body}
          </span>
        </div>
      </div>
    </Modal>
  );
}
