// The small vocabulary the imitated menu trees are written in, and the rules that turn it into
// menu nodes: keys from the menu path and the slug of each label, statuses, report targets and
// the default source of each entry.
import type { MenuNode } from '../../core/shell';

/** Lower case, every run of characters other than a-z and 0-9 as one "-", trimmed of "-". */
export function slugify(text: string): string {
  return untrimmedSlug(text).replace(/^-+|-+$/g, '');
}

/** As `slugify`, keeping a leading or trailing "-". */
export function untrimmedSlug(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

/** The report-printing screen every report leaf opens. */
export const REPORT_MODULE = 'samarth-reports';

export interface LeafOpts {
  params?: Record<string, unknown>;
  partial?: boolean;
  shortcut?: string;
  note?: string;
  source?: string;
  /** A whole key in place of the menu key and the label's slug. */
  key?: string;
}

export interface MenuOpts {
  /** The default source of the entries below. */
  source?: string;
  /** A menu key used for the leaves in place of the menu's own. */
  leafBase?: string;
}

export interface RawLeaf {
  kind: 'leaf';
  label: string;
  module?: string;
  action?: string;
  opts: LeafOpts;
}

export interface RawMenu {
  kind: 'menu';
  id: string;
  label: string;
  children: RawEntry[];
  opts: MenuOpts;
}

export type RawEntry = RawLeaf | RawMenu | { kind: 'sep' };

export const m = (id: string, label: string, children: RawEntry[], opts: MenuOpts = {}): RawMenu => ({
  kind: 'menu',
  id,
  label,
  children,
  opts,
});

/** A leaf that opens a screen. */
export const go = (label: string, module: string, opts: LeafOpts = {}): RawLeaf => ({ kind: 'leaf', label, module, opts });

/** A leaf that runs an action of the menu dispatcher. */
export const act = (label: string, action: string, opts: LeafOpts = {}): RawLeaf => ({ kind: 'leaf', label, action, opts });

/** A leaf that opens a report: the named one, or the one named like the leaf. */
export const rep = (label: string, report?: string, opts: LeafOpts = {}): RawLeaf => ({
  kind: 'leaf',
  label,
  module: REPORT_MODULE,
  opts: { ...opts, params: { report: report ?? slugify(label), title: label } },
});

export const sep = (): RawEntry => ({ kind: 'sep' });

export interface TreeOptions {
  /** Separators keyed "sep-1", "sep-2" … within their menu, instead of "sep". */
  numberedSeparators?: boolean;
}

function buildLevel(entries: RawEntry[], menuKey: string, leafBase: string, source: string, options: TreeOptions): MenuNode[] {
  let separators = 0;
  return entries.map((entry): MenuNode => {
    if (entry.kind === 'sep') {
      separators += 1;
      return { key: `${menuKey}/${options.numberedSeparators ? `sep-${separators}` : 'sep'}`, label: '-', status: 'native' };
    }
    if (entry.kind === 'menu') {
      const key = `${menuKey}/${entry.id}`;
      return {
        key,
        label: entry.label,
        children: buildLevel(entry.children, key, entry.opts.leafBase ?? key, entry.opts.source ?? source, options),
      };
    }
    const { params, partial, shortcut, note, key } = entry.opts;
    const node: MenuNode = { key: key ?? `${leafBase}/${slugify(entry.label)}`, label: entry.label };
    if (entry.module) node.module = entry.module;
    if (params) node.params = params;
    if (entry.action) node.action = entry.action;
    node.status = !entry.module && !entry.action ? 'missing' : partial ? 'partial' : 'mapped';
    if (shortcut) node.shortcut = shortcut;
    if (note) node.note = note;
    node.source = entry.opts.source ?? source;
    return node;
  });
}

/** Builds an imitated tree: menu keys are the prefix and the path of menu ids. */
export function buildTree(prefix: string, source: string, entries: RawEntry[], options: TreeOptions = {}): MenuNode[] {
  return buildLevel(entries, prefix, prefix, source, options);
}

/** Every node of a tree, menus and separators included, depth first. */
export function allNodes(tree: readonly MenuNode[]): MenuNode[] {
  const out: MenuNode[] = [];
  const walk = (nodes: readonly MenuNode[]) => {
    for (const node of nodes) {
      out.push(node);
      if (node.children) walk(node.children);
    }
  };
  walk(tree);
  return out;
}
