// The customer website panel: the shop's own screens pass "/company-website", the vendor's
// console its own path with `admin` (which adds the shop code). Saves on its own.
import { Globe } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Checkbox, Field } from '../forms/Field';
import { ErrorState, Loading } from '../states/States';
import { useToast } from '../toast/ToastProvider';

export interface Website {
  type?: string;
  is_active?: boolean;
  subdomain?: string | null;
  domain?: string | null;
  shop_code?: string | null;
  website_uuid?: string | null;
  settings?: Record<string, unknown> | null;
}

interface CompanyWebsite {
  website?: Website;
  url?: string | null;
  queued_orders?: number;
}

export const WEBSITE_OPTIONS: ReadonlyArray<[string, string]> = [
  ['ordering', 'Medicine ordering'],
  ['registration', 'Customer registration'],
  ['prescription_upload', 'Prescription upload'],
  ['online_payment', 'Online payment'],
  ['cod', 'Cash on delivery'],
  ['home_delivery', 'Home delivery'],
  ['store_pickup', 'Store pickup'],
  ['order_approval', 'Approve each order'],
  ['notifications', 'Customer notifications'],
];

const SHOP_SERVER_OPTIONS: ReadonlyArray<[string, string]> = [
  ['require_bridge', 'Require bridge'],
  ['require_shop_code', 'Require shop code'],
  ['queue_when_offline', 'Queue orders while the shop is offline'],
];

const orNull = (value: string | null | undefined) => (value && value.trim() !== '' ? value : null);

/** The PUT body of the working copy: empty names as null, the settings object whole. */
export function websiteBody(website: Website) {
  return {
    type: website.type ?? 'disabled',
    is_active: website.is_active === true,
    subdomain: orNull(website.subdomain),
    domain: orNull(website.domain),
    shop_code: orNull(website.shop_code),
    settings: website.settings ?? {},
  };
}

export function WebsitePanel({ path, admin = false }: { path: string; admin?: boolean }) {
  const query = useList<{ data?: CompanyWebsite }>(path);
  const toast = useToast();
  const answer = query.data?.data;
  const [work, setWork] = useState<Website | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (answer?.website) setWork(answer.website);
  }, [answer]);

  if (query.isError && !work) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!work || !answer) return <Loading />;
  const set = (patch: Website) => setWork((w) => ({ ...w, ...patch }));
  const settings = work.settings ?? {};
  const setOption = (key: string, value: unknown) => set({ settings: { ...settings, [key]: value } });
  const save = async () => {
    setSaving(true);
    try {
      await apiClient.put(path, websiteBody(work));
      toast.success('Website settings saved');
      void query.refetch();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  const options = (list: ReadonlyArray<[string, string]>) => (
    <div className="website-options">
      {list.map(([key, label]) => (
        <Checkbox key={key} label={label} checked={settings[key] === true} onChange={(v) => setOption(key, v)} />
      ))}
    </div>
  );

  return (
    <fieldset className="form-section website-panel">
      <legend>
        <Globe size={16} aria-hidden /> Customer website
      </legend>
      <div className="form-grid">
        <Field label="Website" span={2}>
          <select className="input" value={work.type ?? 'disabled'} onChange={(e) => set({ type: e.target.value })}>
            <option value="disabled">Disabled</option>
            <option value="hosted">Quillmere hosted (yourshop.quillmere.in)</option>
            <option value="custom_domain">Own domain</option>
          </select>
        </Field>
        <span className="span-2">
          <Checkbox label="Website is live" checked={work.is_active === true} onChange={(v) => set({ is_active: v })} />
        </span>
        <Field label="Sub-domain" span={2}>
          <input className="input" value={work.subdomain ?? ''} placeholder="sai-medicals" onChange={(e) => set({ subdomain: e.target.value.toLowerCase() })} />
        </Field>
        <Field label="Own domain" span={2}>
          <input className="input" value={work.domain ?? ''} placeholder="www.saimedicals.in" onChange={(e) => set({ domain: e.target.value })} />
        </Field>
        {admin ? (
          <Field label="Shop code (bridge)" span={2}>
            <input className="input" value={work.shop_code ?? ''} onChange={(e) => set({ shop_code: e.target.value })} />
          </Field>
        ) : null}
        <Field label="Stock shown on the website" span={2}>
          <select className="input" value={typeof settings.stock_mode === 'string' ? settings.stock_mode : 'availability'} onChange={(e) => setOption('stock_mode', e.target.value)}>
            <option value="availability">Available / Out of stock</option>
            <option value="real_time">Real-time stock</option>
            <option value="last_synced">Last synced stock</option>
            <option value="manual">Manual availability</option>
          </select>
        </Field>
        <span className="span-2">
          <Checkbox label="Show exact quantity" checked={settings.show_quantity === true} onChange={(v) => setOption('show_quantity', v)} />
        </span>
        <Field label="Options" span={4}>
          {options(WEBSITE_OPTIONS)}
        </Field>
        <Field label="Shop Server shops" span={4}>
          {options(SHOP_SERVER_OPTIONS)}
        </Field>
      </div>
      <p className="muted">
        Website id <code>{work.website_uuid ?? '-'}</code>
        {answer.url ? ` · ${answer.url}` : ''} · orders waiting for the shop: {answer.queued_orders ?? 0}. Orders reach your billing screen as
        patient orders; stock is checked by your ERP - the website never changes stock.
      </p>
      <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
        Save website settings
      </button>
    </fieldset>
  );
}
