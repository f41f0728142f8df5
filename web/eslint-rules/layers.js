// One-way layers of the web application:
//   core <- kit <- print <- feature folders <- app <- main.tsx
// A layer imports only from layers below it (and from itself); a feature folder never
// imports another feature folder; nothing but main.tsx imports app/.
import path from 'node:path';

export const FEATURES = [
  'sales', 'inventory', 'purchases', 'parties', 'accounts',
  'reports', 'admin', 'data', 'hr', 'console',
];

const RANK = { core: 0, kit: 1, print: 2, app: 4 };
for (const f of FEATURES) RANK[f] = 3;

function layerOf(file, srcDir) {
  const rel = path.relative(srcDir, file);
  if (rel.startsWith('..') || path.isAbsolute(rel)) return null;
  const parts = rel.split(path.sep);
  const name = parts[0];
  // A layer's folder itself (an index import such as '../kit') belongs to that layer.
  if (parts.length === 1 && !(name in RANK)) return { name: '(root)', rank: 5 };
  return name in RANK ? { name, rank: RANK[name] } : null;
}

export default {
  meta: {
    type: 'problem',
    schema: [{ type: 'object', properties: { srcDir: { type: 'string' } }, additionalProperties: false }],
    messages: {
      upward: "Layer '{{from}}' may not import from '{{to}}' (layers import one way: core <- kit <- print <- features <- app).",
      feature: "Feature '{{from}}' may not import feature '{{to}}': open its screen through the module registry, share rules through core.",
      app: "Only main.tsx imports app/.",
    },
  },
  create(context) {
    const srcDir = context.options[0]?.srcDir ?? path.resolve(context.cwd, 'src');
    const filename = context.filename;
    const from = layerOf(filename, srcDir);
    if (!from) return {};
    function check(node, source) {
      if (!source || typeof source.value !== 'string') return;
      const spec = source.value;
      if (!spec.startsWith('.')) return;
      const target = layerOf(path.resolve(path.dirname(filename), spec), srcDir);
      if (!target || target.name === from.name) return;
      if (target.name === 'app') {
        if (from.rank !== 5) context.report({ node: source, messageId: 'app' });
        return;
      }
      if (from.rank === 3 && target.rank === 3) {
        context.report({ node: source, messageId: 'feature', data: { from: from.name, to: target.name } });
        return;
      }
      if (target.rank >= from.rank) {
        context.report({ node: source, messageId: 'upward', data: { from: from.name, to: target.name } });
      }
    }
    return {
      ImportDeclaration: (node) => check(node, node.source),
      ExportNamedDeclaration: (node) => check(node, node.source),
      ExportAllDeclaration: (node) => check(node, node.source),
      ImportExpression: (node) => check(node, node.source),
    };
  },
};
