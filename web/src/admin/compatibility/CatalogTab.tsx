// The catalogue of an imitated menu: every entry with how far it is mapped to a screen here.
import { useMemo, useState } from 'react';
import { Badge, DataTable, type Column } from '../../kit';
import { flattenMenu, menuTreeFor, type FlatMenuEntry } from '../../kit/menus';
import { ProfileButtons } from './ShortcutsTab';
import { catalogSummary, catalogSummaryText } from './compat-rules';

const ORDER = ['samarth', 'eco_green', 'marg', 'medivision', 'quillmere'] as const;

const tone = (status: string) => (status === 'missing' ? 'gray' : status === 'partial' ? 'orange' : status === 'native' ? 'blue' : 'green');

const COLUMNS: Column<FlatMenuEntry>[] = [
  { key: 'path', label: 'Menu path', render: (r) => r.path.join(' ▸ ') },
  {
    key: 'label',
    label: 'Item',
    render: (r) => (
      <>
        {r.node.label}
        {r.node.note ? <div className="muted small">{r.node.note}</div> : null}
      </>
    ),
  },
  { key: 'shortcut', label: 'Shortcut', render: (r) => r.node.shortcut ?? '' },
  { key: 'module', label: 'Quillmere screen', render: (r) => (r.node.module ? <code className="mono">{r.node.module}</code> : '-') },
  { key: 'status', label: 'Status', render: (r) => <Badge tone={tone(r.node.status ?? 'mapped')}>{r.node.status ?? 'mapped'}</Badge> },
  {
    key: 'source',
    label: 'Source',
    render: (r) => r.node.source ?? (r.node.status === 'native' ? 'SOURCE REQUIRED (sub-menu)' : ''),
  },
];

export function CatalogTab() {
  const [profile, setProfile] = useState<string>('samarth');
  const tree = useMemo(() => menuTreeFor(profile), [profile]);
  const rows = useMemo(() => flattenMenu(tree), [tree]);
  return (
    <div className="compat-tab">
      <div className="compat-toolbar">
        <ProfileButtons label="Catalog profile" value={profile} onChange={setProfile} order={ORDER} />
        <span className="muted small">{catalogSummaryText(catalogSummary(tree))}</span>
      </div>
      <DataTable columns={COLUMNS} rows={rows} rowKey={(r, i) => `${r.node.key}-${i}`} tableId="compat-catalog" />
    </div>
  );
}
