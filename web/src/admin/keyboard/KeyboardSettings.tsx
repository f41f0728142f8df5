// Keyboard Shortcuts: the user's own key for every action of the profile in force, applied on
// the device at once on saving and kept with the user's sign-in.
import { RotateCcw, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useDirty } from '../../core/workspace';
import {
  GRID_KEYS,
  KeyRecorder,
  Kbd,
  Modal,
  PageHeader,
  cls,
  formatKey,
  useDialogs,
  useShortcut,
  useShortcutApi,
  useTheme,
  useToast,
  type BindingMap,
} from '../../kit';
import { PROFILE_LABELS, isProfile } from '../../kit/compat';
import { mergedUser, preferencesBody, putPreferences } from '../preferences';
import {
  KEY_GROUPS,
  RESERVED_NAVIGATION_KEYS,
  doubleKeys,
  doubleKeysWarning,
  isDirty,
  keyActions,
  rivalOf,
  swapKeys,
  unassignOther,
  type KeyAction,
} from './keyboard-rules';
import './keyboard.css';

export { RESERVED_NAVIGATION_KEYS };

function ChangeDialog({
  action,
  working,
  onAssign,
  onClose,
  actions,
}: {
  action: KeyAction;
  working: BindingMap;
  actions: readonly KeyAction[];
  onAssign: (next: BindingMap) => void;
  onClose: () => void;
}) {
  const toast = useToast();
  const [rival, setRival] = useState<{ other: KeyAction; key: string } | null>(null);
  const offer = (key: string) => {
    if (RESERVED_NAVIGATION_KEYS.includes(key)) {
      toast.error(`${key} is reserved for navigation and cannot be assigned.`);
      return;
    }
    const other = rivalOf(actions, working, action.id, key);
    if (other) setRival({ other, key });
    else onAssign({ ...working, [action.id]: key });
  };
  const current = working[action.id] ?? '';
  return (
    <Modal
      open
      size="sm"
      onClose={onClose}
      title={`Change shortcut - ${action.label}`}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <kbd>Esc</kbd>
          </button>
          {action.id === 'close' && !rival ? (
            <button type="button" className="btn" onClick={() => offer('Esc')}>
              Use Esc
            </button>
          ) : null}
        </>
      }
    >
      <p>
        Current: <strong>{current ? formatKey(current) : 'not set'}</strong>
      </p>
      {rival ? (
        <div className="alert alert-warn key-rival" role="alert">
          <p>
            {formatKey(rival.key)} is already assigned to <strong>{rival.other.label}</strong>
          </p>
          <div className="key-rival-actions">
            <button type="button" className="btn btn-primary" onClick={() => onAssign(swapKeys(working, action.id, rival.other.id, rival.key))}>
              Swap keys
            </button>
            <button type="button" className="btn" onClick={() => onAssign(unassignOther(working, action.id, rival.other.id, rival.key))}>
              Unassign the other
            </button>
            <button type="button" className="btn" onClick={() => setRival(null)}>
              Try another key
            </button>
          </div>
        </div>
      ) : (
        <KeyRecorder onCombo={offer} />
      )}
      <p className="muted small">Esc cancels. Browser-reserved keys (e.g. Ctrl+W, Ctrl+T) cannot be captured.</p>
    </Modal>
  );
}

export default function KeyboardSettings() {
  const shortcuts = useShortcutApi();
  const { session, setSession } = useAuth();
  const { theme } = useTheme();
  const toast = useToast();
  const dialogs = useDialogs();
  const { profile, defaults, bindings, setBindings } = shortcuts;
  const actions = useMemo(() => keyActions(profile), [profile]);
  const [working, setWorking] = useState<BindingMap>(() => ({ ...bindings }));
  const [changing, setChanging] = useState<KeyAction | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => setWorking({ ...bindings }), [bindings]);

  const dirty = isDirty(actions, working, bindings);
  useDirty(dirty);
  const doubled = doubleKeys(actions, working);

  const save = async () => {
    if (!dirty || saving) return;
    setSaving(true);
    setBindings(working);
    try {
      const data = await putPreferences(preferencesBody(profile, working, session?.user?.preferences, theme));
      if (session) setSession(mergedUser(session, data));
      toast.success('Shortcuts saved');
    } catch (error) {
      toast.error('Saved on this device only - ' + errorMessage(error));
    } finally {
      setSaving(false);
    }
  };
  useShortcut('save', () => void save(), { enabled: dirty });

  const resetAll = async () => {
    if (!(await dialogs.confirm('Reset every shortcut to its default key?', { confirmText: 'Reset all' }))) return;
    setWorking((w) => ({ ...w, ...Object.fromEntries(actions.map((a) => [a.id, defaults[a.id] ?? ''])) }));
  };

  const setKey = (id: string, key: string) => setWorking((w) => ({ ...w, [id]: key }));

  return (
    <div className="page keyboard-screen">
      <PageHeader
        title="Keyboard Shortcuts"
        sub={`Profile: ${isProfile(profile) ? PROFILE_LABELS[profile] : profile} (System ▸ UI & Compatibility). Changes apply on this device immediately after saving and follow your login on other devices`}
        actions={
          <>
            <button type="button" className="btn" onClick={() => void resetAll()}>
              Reset all
            </button>
            <button type="button" className="btn" disabled={!dirty} onClick={() => setWorking({ ...bindings })}>
              Discard
            </button>
            <button type="button" className="btn btn-primary" disabled={!dirty || saving} onClick={() => void save()}>
              {saving ? 'Saving…' : 'Save'} <Kbd k="Ctrl+S" />
            </button>
          </>
        }
      />
      {doubled.length ? (
        <div className="alert alert-warn" role="alert">
          {doubleKeysWarning(doubled)}
        </div>
      ) : null}
      <div className="keyboard-groups">
        {KEY_GROUPS.map((group) => {
          const rows = actions.filter((a) => a.group === group);
          if (!rows.length) return null;
          return (
            <section key={group} className="card keyboard-group">
              <h3>{group}</h3>
              <table className="keyboard-table">
                <tbody>
                  {rows.map((a) => {
                    const key = working[a.id] ?? '';
                    const current = bindings[a.id] ?? '';
                    const def = defaults[a.id] ?? '';
                    return (
                      <tr key={a.id} className={cls(key && doubled.includes(key) && 'key-doubled')}>
                        <td>
                          {a.label}
                          {a.typing ? (
                            <span className="muted small" title="Only works outside text boxes (and inside billing grids)">
                              {' · outside inputs'}
                            </span>
                          ) : null}
                        </td>
                        <td className="keyboard-key">
                          <span className={cls(key !== current && 'key-changed')}>{key ? <kbd>{formatKey(key)}</kbd> : <span className="muted">not set</span>}</span>
                          {key !== def ? (
                            <span className="muted small" title={`Default: ${formatKey(def) || 'not set'}`}>
                              {' '}({formatKey(def) || 'not set'})
                            </span>
                          ) : null}
                        </td>
                        <td className="keyboard-buttons">
                          <button type="button" className="btn btn-sm" onClick={() => setChanging(a)}>
                            Change
                          </button>
                          {key !== def ? (
                            <button
                              type="button"
                              className="icon-btn"
                              title={`Reset to ${formatKey(def) || 'not set'}`}
                              aria-label={`Reset to ${formatKey(def) || 'not set'}`}
                              onClick={() => setKey(a.id, def)}
                            >
                              <RotateCcw size={14} />
                            </button>
                          ) : null}
                          {key ? (
                            <button type="button" className="icon-btn" title="Clear (unassign)" aria-label="Clear (unassign)" onClick={() => setKey(a.id, '')}>
                              <X size={14} />
                            </button>
                          ) : null}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </section>
          );
        })}
        <section className="card keyboard-group">
          <h3>Fixed keys (not rebindable)</h3>
          <table className="keyboard-table">
            <tbody>
              {GRID_KEYS.map(({ label, key }) => (
                <tr key={label} className="muted">
                  <td>{label}</td>
                  <td className="keyboard-key">
                    <kbd>{key}</kbd>
                  </td>
                  <td />
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      </div>
      {changing ? (
        <ChangeDialog
          action={changing}
          actions={actions}
          working={working}
          onClose={() => setChanging(null)}
          onAssign={(next) => {
            setWorking(next);
            setChanging(null);
          }}
        />
      ) : null}
    </div>
  );
}
