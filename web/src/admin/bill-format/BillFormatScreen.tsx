// The bill format screen: theme, page, number series, columns, texts and branding of the
// company's bills, with a live preview of the sample bill and a test print.
import { useQueryClient } from '@tanstack/react-query';
import { Trash2, Upload } from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty, useOptionalWorkspace } from '../../core/workspace';
import { Checkbox, Field, FormSection, PageHeader, cls, printHtml, useToast } from '../../kit';
import {
  BILL_PAGES,
  BILL_THEMES,
  BillLayout,
  BillPreview,
  SAMPLE_BILL,
  billPageCss,
  clearTemplateCache,
  fetchPrintTemplate,
  fileToDataUrl,
  safeAccent,
  safeImageUrl,
  type BillFormatSettings,
  type PrintTemplate,
} from '../../print';
import {
  GST_RATES,
  companyBody,
  initialForm,
  nextBillHint,
  resetFormat,
  seriesBody,
  seriesFromServer,
  storedFormat,
  type BillFormatForm,
  type BillKindChoice,
  type SeriesFields,
} from './bill-format-form';
import './bill-format.css';

type BoolKey = {
  [K in keyof BillFormatSettings]: BillFormatSettings[K] extends boolean ? K : never;
}[keyof BillFormatSettings];

const CHECKS: ReadonlyArray<[BoolKey, string]> = [
  ['show_hsn', 'HSN'],
  ['show_mfg', 'MFG / company'],
  ['show_batch', 'Batch'],
  ['show_expiry', 'Expiry'],
  ['show_gst_column', 'GST % column'],
  ['show_disc_column', 'Disc % column'],
  ['show_time', 'Time'],
  ['show_cashier', 'Billed by (user)'],
  ['show_amount_words', 'Amount in words'],
  ['show_savings', 'You saved'],
  ['show_tax_line', 'Tax line (Txbl … SGST … CGST …)'],
  ['show_logo', 'Logo'],
  ['show_watermark', 'Logo watermark'],
];

const LAYOUTS: ReadonlyArray<[string, string]> = [
  ['bill', 'This bill format'],
  ['thermal', 'Thermal receipt (58 / 80 mm)'],
  ['a4', 'GST bill - tabular (A4)'],
];

const NUMBER_LABELS: ReadonlyArray<[string, string]> = [
  ['cash_memo', 'Cash Memo : 183574'],
  ['bill_no', 'Bill No : 183574'],
  ['invoice_no', 'Invoice No : SALE-2026-000123 (internal invoice number)'],
];

type TextKey = 'tagline' | 'phones' | 'jurisdiction' | 'signature_label' | 'terms' | 'side_left' | 'side_right';

const TEXTS: ReadonlyArray<[TextKey, string, string?]> = [
  ['tagline', 'Tagline under shop name', 'Chemist & Druggists'],
  ['phones', 'Extra phone numbers (comma separated)'],
  ['jurisdiction', 'Jurisdiction city', 'Pune'],
  ['signature_label', 'Signature caption'],
  ['terms', 'Footer line'],
  ['side_left', 'Left side text (branded)'],
  ['side_right', 'Right side text (branded)'],
];

interface TemplateRow {
  id: number;
  name: string;
}

export default function BillFormatScreen() {
  const { session, can, refresh } = useAuth();
  const settings = (session?.company?.settings ?? null) as Record<string, unknown> | null;
  const editable = can('settings.manage');
  const toast = useToast();
  const client = useQueryClient();
  const workspace = useOptionalWorkspace();

  const [form, setForm] = useState<BillFormatForm>(() => initialForm(settings));
  const [loaded, setLoaded] = useState<SeriesFields | null>(null);
  const [dirty, setDirtyFlag] = useState(false);
  const [saving, setSaving] = useState(false);
  const [template, setTemplate] = useState<PrintTemplate | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  useDirty(dirty);

  const seriesQuery = useList<{ data?: Record<string, unknown> }>('/settings/bill-number');
  const seriesData = seriesQuery.data?.data;
  useEffect(() => {
    if (!seriesData) return;
    const fields = seriesFromServer(seriesData);
    setLoaded(fields);
    setForm((f) => ({
      ...f,
      series: fields,
      reset: seriesData.reset === 'financial_year' ? 'financial_year' : seriesData.reset === 'never' ? 'never' : f.reset,
    }));
  }, [seriesData]);

  const custom = form.format.theme === 'custom';
  const templates = useList<{ data?: TemplateRow[] }>(custom ? '/print-templates' : null, { kind: 'bill' });
  const templateId = custom ? form.format.template_id : null;
  useEffect(() => {
    let live = true;
    if (templateId == null) {
      setTemplate(null);
      return;
    }
    void fetchPrintTemplate(templateId).then((t) => {
      if (live) setTemplate(t);
    });
    return () => {
      live = false;
    };
  }, [templateId]);

  const update = (change: Partial<BillFormatForm>) => {
    setForm((f) => ({ ...f, ...change }));
    setDirtyFlag(true);
  };
  const setFormat = (change: Partial<BillFormatSettings>) => {
    setForm((f) => ({ ...f, format: { ...f.format, ...change } }));
    setDirtyFlag(true);
  };
  const setSeries = (change: Partial<SeriesFields>) => {
    setForm((f) => ({ ...f, series: { ...f.series, ...change } }));
    setDirtyFlag(true);
  };

  const format = storedFormat(form);
  const shownTemplate = custom ? template : null;

  const testPrint = () => {
    printHtml(
      <BillLayout
        doc={{ ...SAMPLE_BILL, gst_bill: form.kind === 'gst' }}
        company={session?.company}
        branch={session?.branch}
        format={format}
        template={shownTemplate}
      />,
      { pageSize: billPageCss(format, shownTemplate), margin: '3mm' },
    );
  };

  const save = async () => {
    setSaving(true);
    try {
      await apiClient.put('/company', companyBody(form));
      const series = seriesBody(form, loaded);
      if (series) {
        await apiClient.post('/settings/bill-number', series);
        setLoaded({ ...form.series });
      }
      clearTemplateCache();
      await invalidatePrefixes(client, '/company', '/settings/bill-number');
      await refresh();
      setDirtyFlag(false);
      toast.success('Bill format saved.');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      setFormat({ logo: await fileToDataUrl(file, 600) });
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  };

  const knownLayout = LAYOUTS.some(([value]) => value === form.layout);
  const logo = safeImageUrl(form.format.logo);

  return (
    <div className="page bill-format">
      <PageHeader
        title="Bill Format"
        sub="How bills look when printed - theme, page, number and texts"
        actions={
          <>
            <button type="button" className="btn" onClick={testPrint}>
              Test print
            </button>
            <button type="button" className="btn" onClick={() => workspace?.open('bill-designer')}>
              Bill Designer
            </button>
            {editable ? (
              <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
                Save
              </button>
            ) : null}
          </>
        }
      />
      <div className="bill-format-body">
        <fieldset className="bill-format-form" disabled={!editable}>
          <fieldset className="form-section">
            <legend>Theme</legend>
            <div className="bill-themes" role="radiogroup" aria-label="Theme">
              {BILL_THEMES.map((theme) => (
                <button
                  key={theme.id}
                  type="button"
                  role="radio"
                  aria-checked={form.format.theme === theme.id}
                  className={cls('card', 'bill-theme', form.format.theme === theme.id && 'active')}
                  onClick={() => setFormat({ theme: theme.id })}
                >
                  <strong>{theme.label}</strong>
                  <span className="muted">{theme.note}</span>
                </button>
              ))}
            </div>
            {custom ? (
              <div className="form-grid">
                <Field label="Designer template" span={2}>
                  <select
                    className="input"
                    value={form.format.template_id == null ? '' : String(form.format.template_id)}
                    onChange={(e) => setFormat({ template_id: e.target.value === '' ? null : Number(e.target.value) })}
                  >
                    <option value="">- choose a template -</option>
                    {(templates.data?.data ?? []).map((t) => (
                      <option key={t.id} value={String(t.id)}>
                        {t.name}
                      </option>
                    ))}
                  </select>
                </Field>
              </div>
            ) : null}
          </fieldset>

          <FormSection title="Page & default print">
            <Field label="Page size">
              <select className="input" value={form.format.page} disabled={custom} onChange={(e) => setFormat({ page: e.target.value as BillFormatSettings['page'] })}>
                {BILL_PAGES.map((page) => (
                  <option key={page.id} value={page.id}>
                    {page.label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Ctrl+P / Print bill uses">
              <select className="input" value={form.layout} onChange={(e) => update({ layout: e.target.value })}>
                {knownLayout ? null : <option value={form.layout} hidden />}
                {LAYOUTS.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Default bill type">
              <select className="input" value={form.kind} onChange={(e) => update({ kind: e.target.value as BillKindChoice })}>
                <option value="gst">GST bill (with GST breakup)</option>
                <option value="normal">Normal bill (no GST details)</option>
              </select>
            </Field>
            <Field label="Default GST % for new items">
              <select className="input" value={form.gstRate} onChange={(e) => update({ gstRate: e.target.value })}>
                {GST_RATES.some((r) => String(r) === form.gstRate) ? null : <option value={form.gstRate} hidden />}
                {GST_RATES.map((rate) => (
                  <option key={rate} value={String(rate)}>
                    {rate}
                  </option>
                ))}
              </select>
            </Field>
          </FormSection>

          <FormSection title="Bill number">
            <Field label="Number printed as" span={2}>
              <select className="input" value={form.format.number_label} onChange={(e) => setFormat({ number_label: e.target.value })}>
                {NUMBER_LABELS.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Digits">
              <input className="input" type="number" min={1} max={12} value={form.series.digits} onChange={(e) => setSeries({ digits: e.target.value })} />
            </Field>
            <Field label="Prefix (optional)">
              <input className="input" type="text" maxLength={10} value={form.series.prefix} onChange={(e) => setSeries({ prefix: e.target.value })} />
            </Field>
            <Field label="Next bill number" hint={nextBillHint(form.series)}>
              <input className="input" type="number" min={1} value={form.series.next} onChange={(e) => setSeries({ next: e.target.value })} />
            </Field>
            <Field label="Restart numbering">
              <select className="input" value={form.reset} onChange={(e) => update({ reset: e.target.value === 'financial_year' ? 'financial_year' : 'never' })}>
                <option value="never">Never (continuous)</option>
                <option value="financial_year">Every financial year</option>
              </select>
            </Field>
            <p className="muted span-4">
              The internal invoice number (SALE-2026-…) is always kept for GST and accounts; the bill number is the shop&apos;s own
              series printed on bills.
            </p>
          </FormSection>

          <fieldset className="form-section">
            <legend>Columns &amp; details</legend>
            <div className="bill-checks">
              {CHECKS.map(([key, label]) => (
                <Checkbox key={key} label={label} checked={!!form.format[key]} onChange={(on) => setFormat({ [key]: on })} />
              ))}
            </div>
          </fieldset>

          <FormSection title="Texts & branding">
            {TEXTS.map(([key, label, placeholder]) => (
              <Field key={key} label={label} span={2}>
                <input className="input" type="text" value={form.format[key]} placeholder={placeholder} onChange={(e) => setFormat({ [key]: e.target.value })} />
              </Field>
            ))}
            <Field label="Accent colour">
              <input type="color" value={safeAccent(form.format.accent)} onChange={(e) => setFormat({ accent: e.target.value })} />
            </Field>
            <Field label="Minimum rows">
              <input className="input" type="number" min={0} max={40} value={form.minRows} onChange={(e) => update({ minRows: e.target.value })} />
            </Field>
            <Field label="Text size" hint={`${Number(form.format.font_scale).toFixed(2)}×`}>
              <input
                type="range"
                min={0.8}
                max={1.3}
                step={0.05}
                value={form.format.font_scale}
                onChange={(e) => setFormat({ font_scale: Number(e.target.value) })}
              />
            </Field>
            <div className="field span-2">
              <span className="field-label">Logo</span>
              <div className="bill-logo">
                {logo ? <img src={logo} alt="Logo" /> : <span className="muted">No logo</span>}
                <button type="button" className="btn btn-sm" onClick={() => fileInput.current?.click()}>
                  <Upload size={14} /> Upload
                </button>
                {form.format.logo ? (
                  <button type="button" className="icon-btn danger" title="Remove logo" aria-label="Remove logo" onClick={() => setFormat({ logo: null })}>
                    <Trash2 size={14} />
                  </button>
                ) : null}
                <input ref={fileInput} type="file" accept="image/*" hidden data-testid="logo-file" onChange={(e) => void upload(e)} />
              </div>
            </div>
            <div className="span-4">
              <button
                type="button"
                className="btn"
                onClick={() => {
                  const next = resetFormat(form.format);
                  update({ format: next, minRows: String(next.min_rows) });
                }}
              >
                Reset to defaults
              </button>
            </div>
          </FormSection>
        </fieldset>

        <aside className="bill-format-preview" aria-label="Preview">
          <h3>Preview</h3>
          <div className="bill-preview-kinds" role="group" aria-label="Bill kind">
            {(['gst', 'normal'] as const).map((kind) => (
              <button
                key={kind}
                type="button"
                className={cls('btn', 'btn-sm', form.kind === kind && 'btn-primary')}
                aria-pressed={form.kind === kind}
                disabled={!editable}
                onClick={() => update({ kind })}
              >
                {kind === 'gst' ? 'GST bill' : 'Normal bill'}
              </button>
            ))}
          </div>
          <BillPreview format={format} template={shownTemplate} kind={form.kind} />
          <p className="muted">
            Shop details always come from the current Company profile (name, address, both drug licence numbers, GSTIN, FSSAI) - old
            and new bills reprint with today&apos;s details.
          </p>
        </aside>
      </div>
    </div>
  );
}
