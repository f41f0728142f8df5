// The company's changes to one profile's header menu: hide, rename and order its entries.
import { useEffect, useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient } from '../../core/http';
import { useCompat } from '../../core/shell';
import { Badge } from '../../kit';
import { menuTreeFor } from '../../kit/menus';
import { ProfileButtons } from './ShortcutsTab';
import { changeEntry, entriesFrom, menuRows, type CompatMenuEntry, type MenuChange } from './compat-rules';
import { useCompatSave } from './use-compat-save';

type Entries = Record<string, CompatMenuEntry>;

const statusTone = (status: string) => (status === 'missing' ? 'gray' : status === 'partial' ? 'orange' : 'blue');

export function MenuTab({ initial }: { initial: string }) {
  const save = useCompatSave();
  const { reloadMenu } = useCompat();
  const [profile, setProfile] = useState(initial);
  const query = useList<{ data?: CompatMenuEntry[] }>(`/compatibility/menu/${profile}`);
  const [entries, setEntries] = useState<Entries>({});
  const [baseline, setBaseline] = useState<Entries>({});
  const [saving, setSaving] = useState(false);
  const dirty = JSON.stringify(entries) !== JSON.stringify(baseline);

  // The loaded entries become the working copy when nothing is unsaved.
  const answer = query.isPlaceholderData ? undefined : query.data;
  useEffect(() => {
    if (!answer || dirty) return;
    const loaded = entriesFrom(answer.data);
    setEntries(loaded);
    setBaseline(loaded);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [answer]);

  const choose = (p: string) => {
    if (p === profile) return;
    setProfile(p);
    setEntries({});
    setBaseline({});
  };

  const tree = useMemo(() => menuTreeFor(profile), [profile]);
  const rows = menuRows(tree, entries);
  const change = (key: string, c: MenuChange) => setEntries((e) => changeEntry(e, key, c));

  const submit = async () => {
    if (saving) return;
    setSaving(true);
    const sent = entries;
    const ok = await save(async () => {
      await apiClient.put(`/compatibility/menu/${profile}`, { items: Object.values(sent) });
      reloadMenu();
    }, 'Menu saved.');
    if (ok) setBaseline(sent);
    setSaving(false);
  };

  return (
    <div className="compat-tab">
      <div className="compat-toolbar">
        <ProfileButtons label="Menu profile" value={profile} onChange={choose} />
        <button type="button" className="btn btn-sm" onClick={() => setEntries({})}>
          Default menu
        </button>
        <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={() => void submit()}>
          Save
        </button>
      </div>
      <p className="muted small">
        Untick to hide, type to rename, number to reorder. Screens stay reachable through search and shortcuts, so hiding never breaks a route.
      </p>
      <div className="menu-editor">
        {rows.map(({ node, depth, placeholder }) => {
          const entry = entries[node.key];
          return (
            <div key={node.key} className="menu-editor-row" style={{ paddingLeft: depth * 18 }}>
              <input
                type="checkbox"
                aria-label={`Show ${node.label}`}
                checked={entry?.hidden !== true}
                onChange={(e) => change(node.key, { field: 'hidden', value: !e.target.checked })}
              />
              <input
                type="text"
                className="input menu-editor-label"
                aria-label={`Label of ${node.label}`}
                placeholder={node.label}
                value={entry?.label ?? ''}
                onChange={(e) => change(node.key, { field: 'label', value: e.target.value })}
              />
              <input
                type="number"
                className="input menu-editor-order"
                title="Order"
                aria-label={`Order of ${node.label}`}
                placeholder={placeholder}
                value={entry?.sort ?? ''}
                onChange={(e) => change(node.key, { field: 'sort', value: e.target.value })}
              />
              {node.status && node.status !== 'mapped' ? <Badge tone={statusTone(node.status)}>{node.status}</Badge> : null}
            </div>
          );
        })}
      </div>
    </div>
  );
}
