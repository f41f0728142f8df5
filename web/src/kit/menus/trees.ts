// Composing the header tree of a profile, applying the company's menu overrides, and flattening
// a tree for menu search.
import type { MenuNode, MenuStyle } from '../../core/shell';
import { REPORT_MODULE, allNodes } from './build';
import { ECO_GREEN_TREE } from './eco-green-tree';
import { MARG_TREE } from './marg-tree';
import { MEDIVISION_TREE } from './medivision-tree';
import { nativeEasyTree, nativeFullTree } from './native-tree';
import { SAMARTH_TREE } from './samarth-tree';

/** A company's change to one node of a header tree, by the node's key. */
export interface MenuOverride {
  menu_key: string;
  hidden?: boolean | null;
  label?: string | null;
  sort?: number | null;
}

/** The imitated trees by profile, without the product group. */
export const IMITATED_TREES: Readonly<Record<string, readonly MenuNode[]>> = {
  samarth: SAMARTH_TREE,
  eco_green: ECO_GREEN_TREE,
  marg: MARG_TREE,
  medivision: MEDIVISION_TREE,
};

/** Where the product group goes: before the last top entry ("Quit") or at the end. */
const OWN_BEFORE_LAST: ReadonlySet<string> = new Set(['samarth', 'marg']);

let fullTree: MenuNode[] | null = null;
let easyTree: MenuNode[] | null = null;

export function nativeTree(style: MenuStyle): MenuNode[] {
  if (style === 'easy') return (easyTree ??= nativeEasyTree());
  return (fullTree ??= nativeFullTree());
}

/** The product group: every screen of this system under "Quillmere". */
export function productGroup(): MenuNode {
  return { key: 'qv/own', label: 'Quillmere', note: 'All Quillmere screens', children: nativeTree('full') };
}

const composed = new Map<string, MenuNode[]>();

/** The tree a profile shows: an imitated tree with the product group, or a native tree. */
export function menuTreeFor(profile: string, style: MenuStyle = 'full'): MenuNode[] {
  const imitated = IMITATED_TREES[profile];
  if (!imitated) return nativeTree(style);
  let tree = composed.get(profile);
  if (!tree) {
    const own = productGroup();
    tree = OWN_BEFORE_LAST.has(profile) ? [...imitated.slice(0, -1), own, ...imitated.slice(-1)] : [...imitated, own];
    composed.set(profile, tree);
  }
  return tree;
}

/** Overrides indexed by node key; the last entry for a key wins. */
export function overridesByKey(list: readonly MenuOverride[] | null | undefined): Record<string, MenuOverride> {
  const out: Record<string, MenuOverride> = {};
  for (const entry of list ?? []) if (entry && typeof entry.menu_key === 'string') out[entry.menu_key] = entry;
  return out;
}

/**
 * At every level: drops hidden nodes, takes a non-empty label, orders the siblings by their
 * override's sort or ten times their position (stable for equal values).
 */
export function applyMenuOverrides(tree: readonly MenuNode[], overrides: Readonly<Record<string, MenuOverride>>): MenuNode[] {
  const kept = tree.filter((node) => overrides[node.key]?.hidden !== true);
  const placed = kept.map((node, index) => {
    const override = overrides[node.key];
    const label = typeof override?.label === 'string' && override.label !== '' ? override.label : node.label;
    const sort = typeof override?.sort === 'number' && Number.isFinite(override.sort) ? override.sort : index * 10;
    const children = node.children ? applyMenuOverrides(node.children, overrides) : undefined;
    const out: MenuNode = { ...node, label };
    if (children) out.children = children;
    return { node: out, sort, index };
  });
  placed.sort((a, b) => a.sort - b.sort || a.index - b.index);
  return placed.map((entry) => entry.node);
}

export interface FlatMenuEntry {
  node: MenuNode;
  /** The labels of the menus above the leaf. */
  path: string[];
}

/** The leaves of a tree in order, separators left out. */
export function flattenMenu(tree: readonly MenuNode[], path: string[] = []): FlatMenuEntry[] {
  const out: FlatMenuEntry[] = [];
  for (const node of tree) {
    if (node.children) out.push(...flattenMenu(node.children, [...path, node.label]));
    else if (node.label !== '-') out.push({ node, path });
  }
  return out;
}

/** The report slugs the menu trees open on the report-printing screen, sorted. */
export const MENU_REPORT_SLUGS: readonly string[] = [
  ...new Set(
    [...Object.values(IMITATED_TREES), nativeEasyTree()]
      .flatMap((tree) => allNodes(tree))
      .filter((node) => node.module === REPORT_MODULE && typeof node.params?.report === 'string')
      .map((node) => node.params?.report as string),
  ),
].sort();
