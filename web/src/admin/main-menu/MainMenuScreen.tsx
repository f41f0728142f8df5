// "Main Menu": the whole menu of the active profile on one page, as blocks of buttons. Under the
// native profile (whose header menu is empty) it lays out the system's own tree.
import { useMemo } from 'react';
import { NATIVE_PROFILE_KEY, filterMenuTree, menuNodeHint, useCompat, useMenuAction, useMenuTree, type MenuNode } from '../../core/shell';
import { useWorkspace } from '../../core/workspace';
import { menuTreeFor } from '../../kit/menus';
import { mainMenuSubtitle, menuBlocks } from './main-menu';
import './main-menu.css';

function MenuButton({ node, run }: { node: MenuNode; run: (n: MenuNode) => void }) {
  const missing = node.status === 'missing';
  return (
    <button
      type="button"
      className={missing ? 'mm-button cm-missing' : 'mm-button'}
      disabled={missing}
      title={missing ? 'Not available in Quillmere yet' : (node.note ?? menuNodeHint(node)) || undefined}
      onClick={() => run(node)}
    >
      <span>{node.label}</span>
      {node.shortcut ? <kbd>{node.shortcut}</kbd> : null}
    </button>
  );
}

export default function MainMenuScreen() {
  const { profile } = useCompat();
  const { modules, canOpen } = useWorkspace();
  const run = useMenuAction();
  const header = useMenuTree('header');
  const base = profile.base_software || NATIVE_PROFILE_KEY;
  const native = base === NATIVE_PROFILE_KEY;
  const tree = useMemo(
    () => (native ? filterMenuTree(menuTreeFor(NATIVE_PROFILE_KEY, 'full'), modules, canOpen) : header),
    [native, modules, canOpen, header],
  );
  const blocks = useMemo(() => menuBlocks(tree), [tree]);
  return (
    <div className="page main-menu">
      <div className="mm-title">
        Main Menu <span className="muted small">{mainMenuSubtitle(base, profile.coverage)}</span>
      </div>
      <div className="mm-grid">
        {blocks.map((block) => (
          <section key={block.node.key} className="mm-block" aria-label={block.node.label}>
            <h3>{block.node.label}</h3>
            {block.items.map((item) =>
              item.buttons ? (
                <div key={item.node.key} className="mm-sub">
                  <h4>{item.node.label}</h4>
                  {item.buttons.map((b) => (
                    <MenuButton key={b.key} node={b} run={run} />
                  ))}
                </div>
              ) : (
                <MenuButton key={item.node.key} node={item.node} run={run} />
              ),
            )}
          </section>
        ))}
      </div>
    </div>
  );
}
