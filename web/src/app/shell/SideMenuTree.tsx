import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { menuNodeHint, useMenuAction, type MenuNode } from '../../core/shell';
import { useWorkspace } from '../../core/workspace';

function Rows({ nodes, level, activeKey }: { nodes: MenuNode[]; level: number; activeKey: string | null }) {
  return (
    <>
      {nodes
        .filter((node) => node.label !== '-')
        .map((node) => (
          <Row key={node.key} node={node} level={level} activeKey={activeKey} />
        ))}
    </>
  );
}

function Row({ node, level, activeKey }: { node: MenuNode; level: number; activeKey: string | null }) {
  const run = useMenuAction();
  const group = !!node.children && node.children.length > 0;
  const [open, setOpen] = useState(level === 0);
  const active = !!node.module && node.module === activeKey;
  const classes = ['tree-row', active ? 'nav-active' : '', node.status === 'missing' ? 'hm-missing' : ''].filter(Boolean).join(' ');
  return (
    <>
      <button
        type="button"
        className={classes}
        style={{ paddingLeft: 10 + 12 * level }}
        disabled={node.status === 'missing' && !group}
        aria-expanded={group ? open : undefined}
        title={menuNodeHint(node) || undefined}
        onClick={() => (group ? setOpen((o) => !o) : run(node))}
      >
        {group ? open ? <ChevronDown size={12} aria-hidden="true" /> : <ChevronRight size={12} aria-hidden="true" /> : null}
        <span className="grow">{node.label}</span>
        {node.shortcut ? <kbd>{node.shortcut}</kbd> : null}
      </button>
      {group && open ? <Rows nodes={node.children ?? []} level={level + 1} activeKey={activeKey} /> : null}
    </>
  );
}

/** The easy menu style's tree in the sidebar. */
export function SideMenuTree({ tree }: { tree: MenuNode[] }) {
  const { tabs, activeId } = useWorkspace();
  const activeKey = tabs.find((t) => t.id === activeId)?.key ?? null;
  return (
    <nav className="sidebar-nav side-tree" aria-label="Side menu">
      <Rows nodes={tree} level={0} activeKey={activeKey} />
    </nav>
  );
}
