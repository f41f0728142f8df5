import { useMemo } from 'react';
import { useWorkspace } from '../workspace';
import { useCompat } from './compat';
import { filterMenuTree, type MenuNode } from './menu';

/** The header menu tree (or the native side tree) filtered for the user. */
export function useMenuTree(kind: 'header' | 'side' = 'header'): MenuNode[] {
  const { menu, sideMenu } = useCompat();
  const { modules, canOpen } = useWorkspace();
  const tree = kind === 'side' ? sideMenu : menu;
  return useMemo(() => filterMenuTree(tree, modules, canOpen), [tree, modules, canOpen]);
}
