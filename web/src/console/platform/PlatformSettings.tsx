import { Save } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { useDirty } from '../../core/workspace';
import { ErrorState, Field, FormSection, Kbd, Loading, PageHeader, Spinner, useShortcut } from '../../kit';
import { ADMIN_BASE, adminPut, useAdminAction } from '../api';
import { sameSettings, settingsBody, settingsForm, type PlatformSettingsAnswer, type PlatformSettingsForm } from './platform';

/** The platform's name, support contacts and self sign-up. */
export default function PlatformSettings() {
  const query = useList<{ data?: PlatformSettingsAnswer }>(`${ADMIN_BASE}/settings`);
  const { run, busy, errors } = useAdminAction();
  const [snapshot, setSnapshot] = useState<PlatformSettingsForm | null>(null);
  const [form, setForm] = useState<PlatformSettingsForm | null>(null);
  const loaded = query.data?.data;
  useEffect(() => {
    if (!loaded) return;
    const f = settingsForm(loaded);
    setSnapshot(f);
    setForm(f);
  }, [loaded]);
  const changed = !!form && !!snapshot && !sameSettings(form, snapshot);
  useDirty(changed);

  const save = async () => {
    if (!form || busy) return;
    await run(() => adminPut('/settings', settingsBody(form)), 'Platform settings saved');
  };
  useShortcut('save', () => {
    void save();
    return true;
  });
  const error = (field: string) => errors[field] ?? errors[`${field}.0`];
  const set = <K extends keyof PlatformSettingsForm>(key: K, value: PlatformSettingsForm[K]) =>
    setForm((f) => (f ? { ...f, [key]: value } : f));

  return (
    <section className="page sa-settings">
      <PageHeader
        title="Platform Settings"
        actions={
          <button type="button" className="btn btn-primary" disabled={busy || !form || !changed} onClick={() => void save()}>
            {busy ? <Spinner /> : <Save size={14} aria-hidden="true" />} Save <Kbd k="Ctrl+S" />
          </button>
        }
      />
      {!form ? (
        query.error ? (
          <ErrorState error={query.error} onRetry={() => void query.refetch()} />
        ) : (
          <Loading />
        )
      ) : (
        <>
          <FormSection title="Branding & support contacts">
              <Field label="Platform name" span={2} error={error('platform_name')}>
                <input className="input" maxLength={100} value={form.platform_name} onChange={(e) => set('platform_name', e.target.value)} />
              </Field>
              <Field label="Support email" error={error('support_email')}>
                <input className="input" type="email" value={form.support_email} onChange={(e) => set('support_email', e.target.value)} />
              </Field>
              <Field label="Support phone / WhatsApp" error={error('support_phone')}>
                <input className="input" type="tel" maxLength={30} value={form.support_phone} onChange={(e) => set('support_phone', e.target.value)} />
              </Field>
          </FormSection>
          <FormSection title="Sign-up">
            <label className="check">
              <input type="checkbox" checked={form.allow_self_signup} onChange={(e) => set('allow_self_signup', e.target.checked)} /> Allow self
              sign-up
            </label>
          </FormSection>
          <p className="muted small">Blank values are not saved (the server keeps the previous value).</p>
        </>
      )}
    </section>
  );
}
