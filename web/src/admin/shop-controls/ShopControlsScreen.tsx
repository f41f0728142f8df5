// The Company Settings screen: the shop-wide controls (bridge and backup, bill series, data
// timeline and retention, logs, support access) through /shop-controls. A save sends only the
// changed keys; controls the vendor locked are shown disabled.
import { Lock } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import type { CompanySettings } from '../../core/records';
import { useDirty, useTab } from '../../core/workspace';
import {
  Checkbox,
  ErrorState,
  Field,
  FormSection,
  Kbd,
  Loading,
  PageHeader,
  SubTabs,
  WebsitePanel,
  cls,
  useShortcut,
  useToast,
  type FieldErrors,
} from '../../kit';
import { ArchivePurgePanel } from './ArchivePurgePanel';
import { SupportAccessHistory } from './SupportAccessHistory';
import { SupportHelpPanel } from './SupportHelpPanel';
import { LOCKED_TEXT, changedControls, isLocked, wholeOr, wholeOrNull } from './shop-controls';
import './shop-controls.css';

interface ShopControlsInfo {
  settings: CompanySettings;
  locked?: string[];
  deployment?: { mode?: string };
  company_code?: string;
}

type Tab = 'general' | 'billing' | 'data' | 'logs' | 'support' | 'website';
const TABS: ReadonlyArray<{ value: Tab; label: string }> = [
  { value: 'general', label: 'General' },
  { value: 'billing', label: 'Bill series' },
  { value: 'data', label: 'Data & retention' },
  { value: 'logs', label: 'Logs' },
  { value: 'support', label: 'Support access' },
  { value: 'website', label: 'Website' },
];

/** The sub-tab a `tab` parameter names, or null for none or an unknown one. */
function tabParam(value: unknown): Tab | null {
  return TABS.find((t) => t.value === value)?.value ?? null;
}

const YEARS = [1, 2, 3, 5, 7, 8, 10];
const years = (n: number) => `${n} ${n === 1 ? 'year' : 'years'}`;

/** A control's label, muted with a lock and its tooltip while the vendor holds the key. */
export function LockableLabel({ locked, children }: { locked: boolean; children: ReactNode }) {
  if (!locked) return <>{children}</>;
  return (
    <span className="lockable locked" title={LOCKED_TEXT}>
      <Lock size={12} aria-label="locked" /> {children}
    </span>
  );
}

export default function ShopControlsScreen() {
  const query = useList<{ data?: ShopControlsInfo }>('/shop-controls');
  const toast = useToast();
  const info = query.data?.data;
  const [work, setWork] = useState<CompanySettings | null>(null);
  const [baseline, setBaseline] = useState<CompanySettings | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [saving, setSaving] = useState(false);
  const { params, nonce } = useTab();
  const [tab, setTab] = useState<Tab>(() => tabParam(params.tab) ?? 'general');
  // Number fields show what is typed; the working copy holds the value it stands for.
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const changes = work && baseline ? changedControls(baseline, work) : {};
  const dirty = Object.keys(changes).length > 0;
  useDirty(dirty);

  // The tab parameter picks the sub-tab each time the screen is opened with it.
  useEffect(() => {
    const asked = tabParam(params.tab);
    if (asked) setTab(asked);
  }, [params.tab, nonce]);

  useEffect(() => {
    if (!info || dirty) return;
    setWork(info.settings);
    setBaseline(info.settings);
    setDrafts({});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [info]);

  const save = async () => {
    if (!dirty || saving) return;
    setSaving(true);
    setErrors({});
    try {
      const answer = await apiClient.put<{ data: { settings: CompanySettings } }>('/shop-controls', changes);
      const saved = answer.data?.data?.settings ?? work ?? {};
      setWork(saved);
      setBaseline(saved);
      setDrafts({});
      toast.success('Saved');
      void query.refetch();
    } catch (error) {
      setErrors(validationErrors(error));
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  useShortcut('save', () => void save());

  if (query.isError && !work) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!work || !info) return <Loading />;

  const locked = info.locked ?? [];
  const cloud = info.deployment?.mode === 'cloud';
  const set = (key: string, value: unknown) => setWork((w) => ({ ...(w ?? {}), [key]: value }));
  const text = (key: string) => drafts[key] ?? (work[key] === null || work[key] === undefined ? '' : String(work[key]));
  const typed = (key: string, raw: string, value: unknown) => {
    setDrafts((d) => ({ ...d, [key]: raw }));
    set(key, value);
  };
  const check = (key: string, label: string, disabled = false) => (
    <span className="span-4">
      <Checkbox
        label={<LockableLabel locked={isLocked(locked, key)}>{label}</LockableLabel>}
        checked={work[key] === true}
        disabled={disabled || isLocked(locked, key)}
        onChange={(v) => set(key, v)}
      />
    </span>
  );
  const field = (key: string, label: string, input: (disabled: boolean) => ReactNode, extra: { span?: 1 | 2 | 4; hint?: string } = {}) => (
    <Field label={<LockableLabel locked={isLocked(locked, key)}>{label}</LockableLabel>} span={extra.span} hint={extra.hint} error={errors[key]}>
      {input(isLocked(locked, key))}
    </Field>
  );
  const eitherSeries = work.flagship_series_enabled === true || work.mobile_series_enabled === true;

  return (
    <div className="page shop-controls">
      <PageHeader
        title="Company Settings"
        sub={`Shop code: ${info.company_code ?? ''}${cloud ? '' : ' · Shop Server'}`}
        actions={
          <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
          </button>
        }
      />
      <SubTabs value={tab} onChange={setTab} items={TABS} />
      <div className={cls('card', 'shop-controls-card')}>
        {tab === 'general' ? (
          <>
            <FormSection title="Bridge & backup">
              {check('bridge_mandatory', 'Shop-server data: block actions when the shop server / bridge is not connected (no silent cloud copy)')}
              {check('backup_before_exit', 'Take a backup before closing the desktop app or signing out')}
              {check('devices_require_approval', 'New devices must be approved by an admin (System ▸ Devices & Pairing)')}
            </FormSection>
            <FormSection title="More settings">
              <p className="muted span-4">
                Company profile, GST and drug licence: Deda Vizod ▸ Company Profile · invoice format and printing: Bill Format, Bill Designer,
                Printers · taxes: Products ▸ Taxes · password rules, 2FA and session timeout: Security &amp; Devices · Google Drive / cloud
                backup: Cloud Backup &amp; Sync · shop server and remote access: Local Server.
              </p>
            </FormSection>
          </>
        ) : null}
        {tab === 'billing' ? (
          <FormSection title="Bill series">
            <p className="muted span-4">
              By default every bill - counter, phone and flagship copy - takes the next normal bill number. Separate series are optional.
            </p>
            {check('flagship_enabled', 'Flagship bills (copy bill / other print date)')}
            {check('flagship_series_enabled', 'Separate flagship series (e.g. F000001)', work.flagship_enabled !== true)}
            {check('mobile_series_enabled', 'Separate series for bills made on the phone (e.g. M000001)')}
            {work.flagship_series_enabled === true ? (
              <>
                {field('flagship_bill_prefix', 'Flagship prefix', (d) => (
                  <input maxLength={6} disabled={d} value={text('flagship_bill_prefix')} onChange={(e) => set('flagship_bill_prefix', e.target.value)} />
                ))}
                {field('flagship_bill_start', 'Flagship starts at', (d) => (
                  <input type="number" min={1} disabled={d} value={text('flagship_bill_start')} onChange={(e) => typed('flagship_bill_start', e.target.value, wholeOr(e.target.value, 1))} />
                ))}
              </>
            ) : null}
            {work.mobile_series_enabled === true ? (
              <>
                {field('mobile_bill_prefix', 'Mobile prefix', (d) => (
                  <input maxLength={6} disabled={d} value={text('mobile_bill_prefix')} onChange={(e) => set('mobile_bill_prefix', e.target.value)} />
                ))}
                {field('mobile_bill_start', 'Mobile starts at', (d) => (
                  <input type="number" min={1} disabled={d} value={text('mobile_bill_start')} onChange={(e) => typed('mobile_bill_start', e.target.value, wholeOr(e.target.value, 1))} />
                ))}
              </>
            ) : null}
            {eitherSeries ? (
              <>
                {field('series_digits', 'Digits', (d) => (
                  <input type="number" min={1} max={12} disabled={d} value={text('series_digits')} onChange={(e) => typed('series_digits', e.target.value, wholeOr(e.target.value, 6))} />
                ))}
                {field('series_reset', 'Restart numbering', (d) => (
                  <select disabled={d} value={text('series_reset') || 'never'} onChange={(e) => set('series_reset', e.target.value)}>
                    <option value="never">Never</option>
                    <option value="financial_year">Every financial year</option>
                  </select>
                ))}
              </>
            ) : null}
          </FormSection>
        ) : null}
        {tab === 'data' ? (
          <FormSection title="Data timeline">
            {field(
              'data_lock_before',
              'Lock entries before',
              (d) => <input type="date" disabled={d} value={text('data_lock_before')} onChange={(e) => set('data_lock_before', e.target.value || null)} />,
              { span: 2, hint: 'No new, edited or cancelled bills / purchases / vouchers dated before this day.' },
            )}
            {field(
              'data_lock_days',
              'Lock entries older than (days)',
              (d) => <input type="number" min={1} disabled={d} value={text('data_lock_days')} onChange={(e) => typed('data_lock_days', e.target.value, wholeOrNull(e.target.value))} />,
              { hint: 'Rolling lock, empty = off' },
            )}
            {field(
              'data_show_years',
              'Lists show last (years)',
              (d) => (
                <select disabled={d} value={text('data_show_years')} onChange={(e) => set('data_show_years', e.target.value ? Number(e.target.value) : null)}>
                  <option value="">All years</option>
                  {YEARS.map((n) => (
                    <option key={n} value={n}>
                      {years(n)}
                    </option>
                  ))}
                </select>
              ),
              { hint: 'Archive: older data stays - pick a From date to see it' },
            )}
            {field(
              'retention_years',
              'Keep detailed data for',
              (d) => (
                <select disabled={d} value={text('retention_years')} onChange={(e) => set('retention_years', Number(e.target.value))}>
                  {YEARS.map((n) => (
                    <option key={n} value={n}>
                      {years(n)}
                    </option>
                  ))}
                  <option value={0}>Forever</option>
                </select>
              ),
              { span: 2, hint: 'Bills, purchases and vouchers are never purged - GST law needs them (6-8 years).' },
            )}
            {field(
              'log_retention_days',
              'Keep logs for (days)',
              (d) => (
                <input
                  type="number"
                  min={90}
                  max={3650}
                  disabled={d}
                  value={text('log_retention_days')}
                  onChange={(e) => typed('log_retention_days', e.target.value, e.target.value === '' ? 0 : Number(e.target.value))}
                />
              ),
              { span: 2 },
            )}
          </FormSection>
        ) : null}
        {tab === 'data' ? (
          <FormSection title="Archive & purge">
            <ArchivePurgePanel />
          </FormSection>
        ) : null}
        {tab === 'logs' ? (
          <FormSection title="Activity & audit logs">
            {check('log_user_activity', 'User activity logs')}
            {check('log_billing_audit', 'Billing audit (bills, returns, flagship copies)')}
            {check('log_inventory_audit', 'Inventory audit (stock, batches, purchases)')}
            {check('log_config', 'Configuration changes')}
            <span className="span-4">
              <Checkbox label="Login logs (always kept - security)" checked disabled onChange={() => undefined} />
            </span>
            <span className="span-4">
              <Checkbox label="Support access logs (always kept - security)" checked disabled onChange={() => undefined} />
            </span>
            <p className="muted span-4">Security records are always kept, whatever is chosen here.</p>
          </FormSection>
        ) : null}
        {tab === 'support' ? (
          <FormSection title="Support access by Quillmere">
            {check('support_access_allowed', 'Allow Quillmere support to log in to this shop (with a reason, for a limited time)')}
            {check('support_access_log', 'Keep a support-access history for us (who logged in, why, what was changed) and notify admins')}
            <p className="muted span-4">Quillmere always keeps its own internal record of every support login - support access is never hidden.</p>
          </FormSection>
        ) : null}
        {tab === 'support' && !cloud ? (
          <FormSection title="Help from Quillmere support (shop server)">
            <SupportHelpPanel />
          </FormSection>
        ) : null}
        {tab === 'support' ? (
          <FormSection title="Support access history">
            <SupportAccessHistory />
          </FormSection>
        ) : null}
        {tab === 'website' ? <WebsitePanel path="/company-website" /> : null}
      </div>
    </div>
  );
}
