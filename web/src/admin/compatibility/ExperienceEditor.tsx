// The experience editor (one radio button per profile) and the override card of a branch or user.
import { useId, useState } from 'react';
import { Badge } from '../../kit';
import { editorText, profileFor, profileLabel, withDefaults, type CompatProfile, type ExperienceConfig } from './compat-rules';

export interface ExperienceEditorProps {
  value: CompatProfile;
  onChange: (value: CompatProfile) => void;
  meta: ExperienceConfig;
  disabled?: boolean;
}

export function ExperienceEditor({ value, onChange, meta, disabled }: ExperienceEditorProps) {
  const name = useId();
  return (
    <div className="experience-editor">
      <div className="experience-row" role="radiogroup" aria-label="Header menu">
        <span className="experience-row-label">Header menu</span>
        {meta.softwares.map((s) => (
          <label key={s.key} className="experience-radio">
            <input
              type="radio"
              name={name}
              checked={value.base_software === s.key}
              disabled={disabled}
              onChange={() => onChange(profileFor(s.key))}
            />
            {s.label}
          </label>
        ))}
      </div>
      <p className="muted small experience-text">{editorText(value.base_software)}</p>
    </div>
  );
}

export interface ExperienceOverrideCardProps {
  title: string;
  value: CompatProfile | null;
  meta: ExperienceConfig;
  onSave: (profile: CompatProfile) => Promise<unknown>;
  onRemove?: () => void;
}

export function ExperienceOverrideCard({ title, value, meta, onSave, onRemove }: ExperienceOverrideCardProps) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<CompatProfile>(() => withDefaults(value));
  const [saving, setSaving] = useState(false);
  const toggle = () => {
    if (!open) setDraft(withDefaults(value));
    setOpen(!open);
  };
  const save = async () => {
    setSaving(true);
    try {
      await onSave(draft);
    } finally {
      setSaving(false);
      setOpen(false);
    }
  };
  return (
    <section className="card experience-card" aria-label={title}>
      <div className="experience-card-head">
        <strong>{title}</strong>
        {value ? <Badge tone="blue">{profileLabel(value.base_software)}</Badge> : <span className="muted">uses the company default</span>}
        <span className="experience-card-buttons">
          <button type="button" className="btn btn-sm" onClick={toggle}>
            {open ? 'Close' : value ? 'Edit' : 'Override'}
          </button>
          {value && onRemove ? (
            <button type="button" className="btn btn-sm" onClick={onRemove}>
              Remove override
            </button>
          ) : null}
        </span>
      </div>
      {open ? (
        <div className="experience-card-body">
          <ExperienceEditor value={draft} onChange={setDraft} meta={meta} />
          <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        </div>
      ) : null}
    </section>
  );
}
