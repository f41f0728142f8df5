import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { ErrorState, Field, Loading, WebsitePanel } from '../../kit';
import { ADMIN_BASE, adminPut, useAdminAction } from '../api';
import { CompanySettingsForm } from './CompanySettingsForm';
import { settingsBody, toggleLock, workingCopy, type CompanySettingsAnswer, type SettingsWork } from './company-detail';

/** The settings the platform sets or locks for one shop, and its customer website. */
export function CompanySettingsTab({ companyId }: { companyId: number }) {
  const path = `${ADMIN_BASE}/companies/${companyId}/settings`;
  const query = useList<{ data?: CompanySettingsAnswer }>(path);
  const { run, busy } = useAdminAction();
  const answer = query.data?.data;
  const [work, setWork] = useState<SettingsWork | null>(null);
  // Rebuilt from every answer, so a save after "Apply default settings" sends the fresh values.
  useEffect(() => {
    if (answer) setWork(workingCopy(answer));
  }, [answer]);

  if (query.isError && !work) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!work) return <Loading />;
  const set = (patch: Partial<SettingsWork>) => setWork((w) => (w ? { ...w, ...patch } : w));
  // Each write answers the stored settings: they become the working copy even when the list
  // query reads back what it held before.
  const write = async (body: unknown, success: string) => {
    const saved = await run<{ data?: CompanySettingsAnswer }>(() => adminPut(`/companies/${companyId}/settings`, body), success);
    if (saved?.data) setWork(workingCopy(saved.data));
  };

  return (
    <>
      <div className="card">
        <h3 className="card-title">Where this shop&apos;s data lives</h3>
        <div className="form-grid">
          <Field
            label="Deployment"
            span={2}
            hint="Shop Server: the business data is on the shop's own server - this cloud refuses its ERP actions (no silent cloud copy)."
          >
            <select className="input" value={work.deployment} disabled={busy} onChange={(e) => set({ deployment: e.target.value })}>
              <option value="cloud">Online cloud (data on Quillmere cloud)</option>
              <option value="local">Shop Server (offline / LAN, data in the shop)</option>
            </select>
          </Field>
          <Field
            label="GST billing"
            span={2}
            hint="Without GST: for a shop / client not registered under GST - bills carry no GST (no tax split, no GSTIN) and print as a plain invoice / cash memo. Only the super admin can change this."
          >
            <select className="input" value={work.gst_billing} disabled={busy} onChange={(e) => set({ gst_billing: e.target.value })}>
              <option value="gst">GST invoices (GST registered)</option>
              <option value="non_gst">Invoices without GST (not registered)</option>
            </select>
          </Field>
        </div>
        <h3 className="card-title">Shop settings (tick “locked” where this shop may not change a setting)</h3>
        <CompanySettingsForm
          settings={work.settings}
          locked={work.locked}
          disabled={busy}
          onChange={(key, value) => set({ settings: { ...work.settings, [key]: value } })}
          onLock={(key, on) => set({ locked: toggleLock(work.locked, key, on) })}
        />
        <div className="form-actions">
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy}
            onClick={() => void write(settingsBody(work), 'Company settings saved')}
          >
            Save
          </button>
          <button
            type="button"
            className="btn"
            disabled={busy}
            onClick={() => void write({ reset_to_defaults: true }, 'Default settings applied')}
          >
            Apply default settings
          </button>
        </div>
      </div>
      <WebsitePanel path={`${ADMIN_BASE}/companies/${companyId}/website`} admin />
    </>
  );
}
