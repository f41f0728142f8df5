// Rules of the Main Menu screen: its title and the blocks a menu tree is laid out in.
import type { MenuNode } from '../../core/shell';
import { PROFILE_LABELS, isProfile } from '../../kit/compat/profiles';

/** "· SM layout (full)": the profile's name and its coverage. */
export function mainMenuSubtitle(baseSoftware: string | null | undefined, coverage: unknown): string {
  const key = baseSoftware || 'quillmere';
  const name = isProfile(key) ? PROFILE_LABELS[key] : key;
  const cover = typeof coverage === 'string' && coverage ? coverage : key === 'quillmere' ? 'native' : 'full';
  return `· ${name} layout (${cover})`;
}

export interface MenuBlockItem {
  /** A button, or a sub-block with its buttons. */
  node: MenuNode;
  buttons?: MenuNode[];
}

export interface MenuBlock {
  node: MenuNode;
  items: MenuBlockItem[];
}

/** Every node below `node` without children, in order (separators left out). */
function leaves(node: MenuNode): MenuNode[] {
  if (!node.children || node.children.length === 0) return node.label === '-' ? [] : [node];
  return node.children.flatMap(leaves);
}

/** One block per top-level node; a child with children becomes a sub-block of its leaves. */
export function menuBlocks(tree: readonly MenuNode[]): MenuBlock[] {
  return tree
    .filter((top) => top.label !== '-')
    .map((top) => {
      const children = top.children && top.children.length > 0 ? top.children : [top];
      const items: MenuBlockItem[] = [];
      for (const child of children) {
        if (child.label === '-') continue;
        if (child.children && child.children.length > 0 && child !== top) items.push({ node: child, buttons: child.children.flatMap(leaves) });
        else items.push({ node: child });
      }
      return { node: top, items };
    });
}
