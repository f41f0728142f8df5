// The company's keys of one profile: defaults, the company's own keys and their conflicts.
import { X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient } from '../../core/http';
import { DataTable, KeyRecorder, Modal, cls, formatKey, useDialogs, type BindingMap, type Column } from '../../kit';
import { PROFILES } from '../../kit/compat';
import {
  companyActions,
  companyDefaults,
  conflictGroups,
  conflictQuestion,
  keysInForce,
  profileLabel,
  rowConflict,
  shortcutsBody,
  workingFromOverrides,
  type ListedAction,
} from './compat-rules';
import { useCompatSave } from './use-compat-save';

export function ProfileButtons({ value, onChange, label, order = PROFILES }: { value: string; onChange: (p: string) => void; label: string; order?: readonly string[] }) {
  return (
    <div className="profile-buttons" role="group" aria-label={label}>
      <span className="profile-buttons-label">{label}</span>
      {order.map((p) => (
        <button key={p} type="button" className={cls('btn btn-sm', p === value && 'btn-primary')} aria-pressed={p === value} onClick={() => onChange(p)}>
          {profileLabel(p)}
        </button>
      ))}
    </div>
  );
}

export function ShortcutsTab({ initial }: { initial: string }) {
  const save = useCompatSave();
  const dialogs = useDialogs();
  const [profile, setProfile] = useState(initial);
  const query = useList<{ data?: { overrides?: Record<string, string | null> } }>(`/compatibility/shortcuts/${profile}`);
  const [working, setWorking] = useState<BindingMap>({});
  const [baseline, setBaseline] = useState<BindingMap>({});
  const [changing, setChanging] = useState<ListedAction | null>(null);
  const [saving, setSaving] = useState(false);
  const dirty = JSON.stringify(working) !== JSON.stringify(baseline);

  // The loaded keys become the working copy when nothing is unsaved; a failed load leaves the defaults.
  const answer = query.isPlaceholderData ? undefined : query.data;
  useEffect(() => {
    if (!answer || dirty) return;
    const loaded = workingFromOverrides(answer.data?.overrides);
    setWorking(loaded);
    setBaseline(loaded);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [answer]);

  const choose = (p: string) => {
    if (p === profile) return;
    setProfile(p);
    setWorking({});
    setBaseline({});
  };

  const actions = useMemo(() => companyActions(profile), [profile]);
  const defaults = useMemo(() => companyDefaults(profile), [profile]);
  const labels = useMemo(() => Object.fromEntries(actions.map((a) => [a.id, a.label])), [actions]);
  const inForce = keysInForce(actions, working, defaults);
  const groups = conflictGroups(inForce);

  const submit = async () => {
    if (saving) return;
    let allow = false;
    if (groups.length) {
      allow = await dialogs.confirm(conflictQuestion(groups, labels), { title: 'Shortcut conflicts', danger: true, confirmText: 'Save anyway' });
      if (!allow) return;
    }
    setSaving(true);
    const sent = { ...working };
    const ok = await save(
      () => apiClient.put(`/compatibility/shortcuts/${profile}`, shortcutsBody(actions, sent, defaults, allow)),
      `${profileLabel(profile)} shortcuts saved for the company.`,
    );
    if (ok) setBaseline(sent);
    setSaving(false);
  };

  const columns: Column<ListedAction>[] = [
    {
      key: 'label',
      label: 'Action',
      render: (a) => (
        <>
          {a.label}
          {a.source ? <div className="muted small">{a.source}</div> : null}
        </>
      ),
    },
    { key: 'scope', label: 'Context' },
    { key: 'default', label: 'Profile default', render: (a) => (defaults[a.id] ? <kbd>{formatKey(defaults[a.id])}</kbd> : '-') },
    {
      key: 'company',
      label: 'Company key',
      render: (a) => {
        const conflict = rowConflict(a.id, groups, labels);
        return (
          <>
            {inForce[a.id] ? <kbd>{formatKey(inForce[a.id])}</kbd> : <span className="muted">not set</span>}
            {conflict ? <div className="text-red small">{conflict}</div> : null}
          </>
        );
      },
    },
    {
      key: 'actions',
      label: '',
      align: 'right',
      render: (a) => (
        <span className="row-buttons">
          <button type="button" className="btn btn-sm" onClick={() => setChanging(a)}>
            Change
          </button>
          {inForce[a.id] ? (
            <button type="button" className="icon-btn" title="Unassign" aria-label={`Unassign ${a.label}`} onClick={() => setWorking((w) => ({ ...w, [a.id]: '' }))}>
              <X size={14} />
            </button>
          ) : null}
        </span>
      ),
    },
  ];

  return (
    <div className="compat-tab">
      <div className="compat-toolbar">
        <ProfileButtons label="Shortcut profile" value={profile} onChange={choose} />
        <button type="button" className="btn btn-sm" onClick={() => setWorking({})}>
          Profile defaults
        </button>
        <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={() => void submit()}>
          Save for company
        </button>
      </div>
      <p className="muted small">
        Context-aware: a menu key (e.g. SM Ctrl+S = Sales Invoice) only runs when the open screen does not use that key, so Ctrl+S still saves inside a
        form. Users can still change keys for themselves in Keyboard Shortcuts.
      </p>
      <DataTable
        columns={columns}
        rows={actions}
        rowKey={(a) => a.id}
        rowClassName={(a) => (rowConflict(a.id, groups, labels) ? 'row-conflict' : null)}
      />
      {changing ? (
        <Modal open size="sm" title={`Key for ${changing.label}`} onClose={() => setChanging(null)}>
          <KeyRecorder
            onCombo={(key) => {
              setWorking((w) => ({ ...w, [changing.id]: key }));
              setChanging(null);
            }}
          />
        </Modal>
      ) : null}
    </div>
  );
}
