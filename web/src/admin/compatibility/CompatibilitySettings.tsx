// UI & Compatibility: the experience (header menu and keys) of the company, its branches and
// users, the company's keys and menu entries per profile, the menu catalogue, export and import.
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { PageHeader, SubTabs, useToast } from '../../kit';
import { compatRecord, componentProfile } from '../../kit/compat';
import { CatalogTab } from './CatalogTab';
import { ExperienceEditor, ExperienceOverrideCard } from './ExperienceEditor';
import { MenuTab } from './MenuTab';
import { ShortcutsTab } from './ShortcutsTab';
import { TransferTab } from './TransferTab';
import { profileLabel, withDefaults, type CompatProfile, type ExperienceConfig } from './compat-rules';
import { useCompatSave } from './use-compat-save';
import './compatibility.css';

type Tab = 'company' | 'branches' | 'users' | 'shortcuts' | 'menu' | 'catalog' | 'transfer';

const TABS: ReadonlyArray<{ value: Tab; label: string }> = [
  { value: 'company', label: 'Company' },
  { value: 'branches', label: 'Branches' },
  { value: 'users', label: 'Users' },
  { value: 'shortcuts', label: 'Shortcuts' },
  { value: 'menu', label: 'Menu' },
  { value: 'catalog', label: 'Menu catalog' },
  { value: 'transfer', label: 'Export / Import' },
];

interface Named {
  id: number;
  name: string;
  code?: string | null;
  email?: string | null;
}

function CompanyCard({ meta, canEdit }: { meta: ExperienceConfig; canEdit: boolean }) {
  const save = useCompatSave();
  const loaded = withDefaults(meta.company);
  const [value, setValue] = useState<CompatProfile>(loaded);
  const [baseline, setBaseline] = useState<CompatProfile>(loaded);
  const [saving, setSaving] = useState(false);
  const stored = JSON.stringify(loaded);
  // A new answer replaces the editor's value only while nothing is unsaved.
  useEffect(() => {
    const next = JSON.parse(stored) as CompatProfile;
    setValue((v) => (JSON.stringify(v) === JSON.stringify(baseline) ? next : v));
    setBaseline(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stored]);
  const submit = async () => {
    setSaving(true);
    await save(() => apiClient.put('/compatibility/company', value), 'Company experience saved.');
    setSaving(false);
  };
  return (
    <section className="card experience-card" aria-label="Company default">
      <div className="experience-card-head">
        <strong>Company default</strong>
        <span className="muted">- branches and users can override it</span>
      </div>
      <ExperienceEditor value={value} onChange={setValue} meta={meta} disabled={!canEdit} />
      {canEdit ? (
        <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={() => void submit()}>
          Save
        </button>
      ) : null}
    </section>
  );
}

function BranchesTab({ meta }: { meta: ExperienceConfig }) {
  const save = useCompatSave();
  const branches = useList<{ data?: Named[] }>('/branches', { per_page: 200 });
  return (
    <div className="experience-list">
      <p className="muted">Example: Mumbai branch in SM layout, Pune in Ecog, Nashik in Quillmere. Stock, bills and accounts are shared and unaffected.</p>
      {(branches.data?.data ?? []).map((b) => (
        <ExperienceOverrideCard
          key={b.id}
          title={`${b.name} (${b.code ?? ''})`}
          value={meta.branches.find((o) => o.branch_id === b.id) ?? null}
          meta={meta}
          onSave={(p) => save(() => apiClient.put(`/compatibility/branches/${b.id}`, p), `${b.name} saved.`)}
          onRemove={() => void save(() => apiClient.delete(`/compatibility/branches/${b.id}`), 'Override removed.')}
        />
      ))}
    </div>
  );
}

function UsersTab({ meta }: { meta: ExperienceConfig }) {
  const { can } = useAuth();
  const allowed = can('users.manage');
  const save = useCompatSave();
  const users = useList<{ data?: Named[] }>(allowed ? '/users' : null, { per_page: 500 });
  const [chosen, setChosen] = useState<number | null>(null);
  if (!allowed) return <p className="muted">You need the Users permission to set per-user experiences.</p>;
  const list = users.data?.data ?? [];
  const overridden = new Set(meta.users.map((u) => u.user_id));
  const shown = list.filter((u) => overridden.has(u.id) || u.id === chosen);
  return (
    <div className="experience-list">
      <select
        className="input experience-user-choice"
        aria-label="Add a user override"
        value={chosen !== null && !overridden.has(chosen) ? String(chosen) : ''}
        onChange={(e) => setChosen(e.target.value ? Number(e.target.value) : null)}
      >
        <option value="">Add a user override…</option>
        {list
          .filter((u) => !overridden.has(u.id))
          .map((u) => (
            <option key={u.id} value={u.id}>
              {`${u.name} - ${u.email ?? ''}`}
            </option>
          ))}
      </select>
      {shown.length === 0 ? <p className="muted">No user overrides - everybody uses the branch / company experience.</p> : null}
      {shown.map((u) => {
        const value = meta.users.find((o) => o.user_id === u.id) ?? null;
        return (
          <ExperienceOverrideCard
            key={u.id}
            title={`${u.name} (${u.email ?? ''})`}
            value={value}
            meta={meta}
            onSave={(p) => save(() => apiClient.put(`/compatibility/users/${u.id}`, p), `${u.name} saved.`)}
            onRemove={value ? () => void save(() => apiClient.delete(`/compatibility/users/${u.id}`), 'Override removed.') : undefined}
          />
        );
      })}
    </div>
  );
}

export default function CompatibilitySettings() {
  const { session, can } = useAuth();
  const toast = useToast();
  const manage = can('settings.manage');
  const config = useList<{ data?: ExperienceConfig }>('/compatibility');
  const [tab, setTab] = useState<Tab>('company');
  const record = compatRecord(session?.compatibility);

  useEffect(() => {
    if (config.isError) toast.error(errorMessage(config.error));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [config.isError]);

  const meta = config.data?.data;
  if (!meta) return <div className="page compat-screen"><PageHeader title="UI & Compatibility" /></div>;

  const base = typeof record.base_software === 'string' ? record.base_software : 'quillmere';
  const shownTab: Tab = manage ? tab : 'users';
  return (
    <div className="page compat-screen">
      <PageHeader
        title="UI & Compatibility"
        sub={`Header menu in use for you: ${profileLabel(base)}. Only the top menu and its shortcut keys change - never your screens or data.`}
      />
      {manage ? null : <CompanyCard meta={meta} canEdit={false} />}
      <SubTabs value={shownTab} onChange={setTab} items={manage ? TABS : TABS.filter((t) => t.value === 'users')} />
      <div className="compat-body">
        {shownTab === 'company' ? <CompanyCard meta={meta} canEdit /> : null}
        {shownTab === 'branches' ? <BranchesTab meta={meta} /> : null}
        {shownTab === 'users' ? <UsersTab meta={meta} /> : null}
        {shownTab === 'shortcuts' ? <ShortcutsTab initial={componentProfile(record, 'keyboard')} /> : null}
        {shownTab === 'menu' ? <MenuTab initial={componentProfile(record, 'navigation')} /> : null}
        {shownTab === 'catalog' ? <CatalogTab /> : null}
        {shownTab === 'transfer' ? <TransferTab /> : null}
      </div>
    </div>
  );
}
