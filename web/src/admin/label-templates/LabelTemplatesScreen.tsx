// Label templates: the shop's label stationery and what each label prints, with a live
// preview laid out by the server from the form as edited.
import { useQueryClient } from '@tanstack/react-query';
import { Star } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty } from '../../core/workspace';
import { Checkbox, ErrorState, Field, FormSection, Loading, PageHeader, cls, useDialogs, useToast } from '../../kit';
import {
  LabelSheet,
  fetchLabelJob,
  useLabelPresets,
  useLabelTemplates,
  type LabelSheetData,
  type LabelTemplate,
  type LabelTemplateConfig,
} from '../../print';
import { TEMPLATE_FIELDS, previewCaption, saveBody, templateCaption } from './label-template-form';
import './label-templates.css';

type NumberKey = {
  [K in keyof LabelTemplateConfig]: LabelTemplateConfig[K] extends number ? K : never;
}[keyof LabelTemplateConfig];

interface NumberField {
  key: NumberKey;
  label: string | ((c: LabelTemplateConfig) => string);
  step?: number;
  min?: number;
  sheetOnly?: boolean;
}

const SIZE_FIELDS: NumberField[] = [
  { key: 'label_width', label: 'Label width (mm)' },
  { key: 'label_height', label: 'Label height (mm)' },
  { key: 'columns', label: 'Labels across', step: 1, min: 1 },
  { key: 'rows', label: 'Rows per sheet', step: 1, min: 1, sheetOnly: true },
  { key: 'page_width', label: 'Page width (mm)', sheetOnly: true },
  { key: 'page_height', label: 'Page height (mm)', sheetOnly: true },
  { key: 'margin_top', label: 'Top margin (mm)', sheetOnly: true },
  { key: 'margin_left', label: (c) => (c.media === 'sheet' ? 'Left margin (mm)' : 'Side margin (mm)') },
  { key: 'gap_x', label: 'Gap across (mm)' },
  { key: 'gap_y', label: (c) => (c.media === 'sheet' ? 'Gap down (mm)' : 'Gap between labels (mm)') },
  { key: 'padding', label: 'Inner padding (mm)' },
  { key: 'font_size', label: 'Font size (pt)', step: 0.5 },
  { key: 'name_font_size', label: 'Item name size (pt)', step: 0.5 },
  { key: 'barcode_height', label: 'Barcode height (mm)', step: 0.5 },
];

interface FormState {
  id: number;
  name: string;
  is_default: boolean;
  config: LabelTemplateConfig;
}

const formOf = (t: LabelTemplate): FormState => ({ id: t.id, name: t.name, is_default: t.is_default, config: { ...t.config } });

export default function LabelTemplatesScreen() {
  const { can } = useAuth();
  const editable = can('settings.manage') || can('masters.manage');
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const list = useLabelTemplates();
  const presets = useLabelPresets();
  const templates = list.data?.data ?? [];

  const [chosen, setChosen] = useState<number | null>(null);
  const [form, setForm] = useState<FormState | null>(null);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [preset, setPreset] = useState('');
  const [preview, setPreview] = useState<LabelSheetData | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const asked = useRef(0);
  useDirty(dirty);

  const selected = templates.find((t) => t.id === chosen) ?? templates[0] ?? null;

  // The form follows the list, unless it holds unsaved changes of the same template.
  useEffect(() => {
    if (!selected) return;
    setForm((current) => (current && dirty && current.id === selected.id ? current : formOf(selected)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);

  // The preview: 350 ms after the last change; an answer to an older request is dropped.
  const config = form?.config;
  const formId = form?.id;
  useEffect(() => {
    if (!config || formId === undefined) return;
    const mine = ++asked.current;
    const timer = setTimeout(() => {
      fetchLabelJob({ template_id: formId, template: { ...config }, sample: true, preview: true }).then(
        (answer) => {
          if (asked.current !== mine) return;
          setPreview(answer);
          setPreviewError(null);
        },
        (error: unknown) => {
          if (asked.current !== mine) return;
          setPreviewError(errorMessage(error));
        },
      );
    }, 350);
    return () => clearTimeout(timer);
  }, [config, formId]);

  const change = (next: Partial<LabelTemplateConfig>) => {
    setForm((f) => (f ? { ...f, config: { ...f.config, ...next } } : f));
    setDirty(true);
  };

  const choose = async (id: number) => {
    if (id === selected?.id) return;
    if (dirty && !(await dialogs.confirm('Discard unsaved template changes?', { confirmText: 'Discard' }))) return;
    const t = templates.find((x) => x.id === id);
    setDirty(false);
    setChosen(id);
    if (t) setForm(formOf(t));
  };

  const save = async () => {
    if (!form || !selected) return;
    setSaving(true);
    try {
      await apiClient.put(`/labels/templates/${form.id}`, saveBody(selected, form.name, form.is_default, form.config));
      setDirty(false);
      await invalidatePrefixes(client, '/labels');
      toast.success('Label template saved');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const add = async () => {
    const p = presets.data?.data?.find((x) => x.key === preset);
    if (!p) {
      toast.error('Choose a preset first.');
      return;
    }
    try {
      const made = await apiClient.post<{ data: LabelTemplate }>('/labels/templates', { name: p.name, preset: p.key });
      setDirty(false);
      setChosen(made.data.data.id);
      setForm(formOf(made.data.data));
      await invalidatePrefixes(client, '/labels');
      toast.success('Template created');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const remove = async () => {
    if (!selected) return;
    const ok = await dialogs.confirm(`Delete label template "${selected.name}"?`, { danger: true, confirmText: 'Delete' });
    if (!ok) return;
    try {
      await apiClient.delete(`/labels/templates/${selected.id}`);
      setDirty(false);
      setChosen(null);
      setForm(null);
      await invalidatePrefixes(client, '/labels');
      toast.success('Template deleted');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  if (list.isLoading) return <Loading />;
  if (list.isError) return <ErrorState error={list.error} onRetry={() => void list.refetch()} />;

  const c = form?.config;
  return (
    <div className="page label-templates">
      <PageHeader
        title="Label Templates"
        sub="Label stationery, sizes and the fields each label prints"
        actions={
          editable ? (
            <>
              <select className="input" aria-label="New from preset…" value={preset} onChange={(e) => setPreset(e.target.value)}>
                <option value="">New from preset…</option>
                {(presets.data?.data ?? []).map((p) => (
                  <option key={p.key} value={p.key}>
                    {p.name}
                  </option>
                ))}
              </select>
              <button type="button" className="btn" disabled={!preset} onClick={() => void add()}>
                Add
              </button>
            </>
          ) : null
        }
      />
      <div className="label-templates-body">
        <ul className="label-templates-list" aria-label="Label templates">
          {templates.map((t) => (
            <li key={t.id}>
              <button
                type="button"
                className={cls('label-template-row', t.id === selected?.id && 'is-selected')}
                onClick={() => void choose(t.id)}
              >
                <span className="label-template-name">
                  {t.is_default ? <Star size={14} aria-label="default" className="label-template-star" /> : null}
                  {t.name}
                </span>
                <span className="label-template-caption">{templateCaption(t)}</span>
              </button>
            </li>
          ))}
        </ul>
        {form && c ? (
          <div className="label-templates-main">
            <fieldset className="label-templates-form" disabled={!editable}>
              <FormSection title="Template">
                <Field label="Name" span={2}>
                  <input
                    className="input"
                    value={form.name}
                    maxLength={80}
                    onChange={(e) => {
                      setForm({ ...form, name: e.target.value });
                      setDirty(true);
                    }}
                  />
                </Field>
                <Field label="Media" span={2}>
                  <select className="input" value={c.media} onChange={(e) => change({ media: e.target.value as LabelTemplateConfig['media'] })}>
                    <option value="roll">Roll (thermal label printer)</option>
                    <option value="sheet">Sheet (A4 label stationery)</option>
                  </select>
                </Field>
                {SIZE_FIELDS.filter((f) => !f.sheetOnly || c.media === 'sheet').map((f) => (
                  <Field key={f.key} label={typeof f.label === 'string' ? f.label : f.label(c)}>
                    <input
                      className="input"
                      type="number"
                      step={f.step ?? 0.1}
                      min={f.min ?? 0}
                      value={Number.isFinite(c[f.key]) ? c[f.key] : ''}
                      onChange={(e) => change({ [f.key]: e.target.value === '' ? 0 : Number(e.target.value) })}
                    />
                  </Field>
                ))}
                <Field label="Barcode type" span={2}>
                  <select
                    className="input"
                    value={c.barcode_type}
                    onChange={(e) => change({ barcode_type: e.target.value as LabelTemplateConfig['barcode_type'] })}
                  >
                    <option value="auto">Auto (EAN-13 when valid, else Code 128)</option>
                    <option value="code128">Code 128</option>
                    <option value="ean13">EAN-13 (batch codes stay Code 128)</option>
                  </select>
                </Field>
                <Field label="Shop name on label">
                  <input
                    className="input"
                    value={c.shop_name}
                    maxLength={60}
                    placeholder="Company name"
                    onChange={(e) => change({ shop_name: e.target.value })}
                  />
                </Field>
              </FormSection>
              <FormSection title="Fields">
                {TEMPLATE_FIELDS.map(([key, label]) => (
                  <Checkbox
                    key={key}
                    label={label}
                    checked={c.fields[key] === true}
                    onChange={(on: boolean) => change({ fields: { ...c.fields, [key]: on } })}
                  />
                ))}
                <Checkbox
                  label="Digits under barcode"
                  checked={c.show_barcode_text}
                  onChange={(on: boolean) => change({ show_barcode_text: on })}
                />
              </FormSection>
              {c.media === 'roll' ? (
                <FormSection title="Thermal printer">
                  <Field label="Printer language" span={2}>
                    <select className="input" value={c.language} onChange={(e) => change({ language: e.target.value as LabelTemplateConfig['language'] })}>
                      <option value="tspl">TSPL - TSC / Xprinter / TVS / most Chinese printers</option>
                      <option value="zpl">ZPL - Zebra</option>
                    </select>
                  </Field>
                  <Field label="Printer name (desktop)" span={2}>
                    <input
                      className="input"
                      value={c.printer}
                      placeholder="TSC TE244"
                      title="Exact printer name as installed in the OS (desktop app raw printing)"
                      onChange={(e) => change({ printer: e.target.value })}
                    />
                  </Field>
                  <Field label="Resolution">
                    <select className="input" value={c.dpi} onChange={(e) => change({ dpi: Number(e.target.value) === 300 ? 300 : 203 })}>
                      <option value={203}>203 dpi (8 dots/mm)</option>
                      <option value={300}>300 dpi (12 dots/mm)</option>
                    </select>
                  </Field>
                  <Field label="Darkness (0–30)">
                    <input className="input" type="number" step={1} min={0} max={30} value={c.darkness} onChange={(e) => change({ darkness: Number(e.target.value) })} />
                  </Field>
                  <Field label="Speed (1–6 ips)">
                    <input className="input" type="number" step={1} min={1} max={6} value={c.speed} onChange={(e) => change({ speed: Number(e.target.value) })} />
                  </Field>
                </FormSection>
              ) : null}
              {editable ? (
                <div className="label-templates-actions">
                  <Checkbox
                    label="Default template"
                    checked={form.is_default}
                    onChange={(on: boolean) => {
                      setForm({ ...form, is_default: on });
                      setDirty(true);
                    }}
                  />
                  <button type="button" className="btn btn-danger" disabled={templates.length <= 1} onClick={() => void remove()}>
                    Delete
                  </button>
                  <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={() => void save()}>
                    {saving ? 'Saving…' : 'Save'}
                  </button>
                </div>
              ) : null}
            </fieldset>
            <section className="card label-templates-preview" aria-label="Preview">
              <h3>
                Preview <small>sample data · {previewCaption(preview?.template.config)}</small>
              </h3>
              {previewError ? (
                <div className="label-preview-error" role="alert">
                  {previewError}
                </div>
              ) : preview ? (
                <div className="label-preview-page">
                  <LabelSheet labels={preview.labels} config={preview.template.config} maxPages={1} outline />
                </div>
              ) : null}
            </section>
          </div>
        ) : null}
      </div>
    </div>
  );
}
