export { REPORT_MODULE, allNodes, slugify, untrimmedSlug } from './build';
export { ecoReportTarget } from './eco-reports';
export type { EcoReportTarget } from './eco-reports';
export { nativeEasyTree, nativeFullTree } from './native-tree';
export {
  IMITATED_TREES,
  MENU_REPORT_SLUGS,
  applyMenuOverrides,
  flattenMenu,
  menuTreeFor,
  nativeTree,
  overridesByKey,
  productGroup,
} from './trees';
export type { FlatMenuEntry, MenuOverride } from './trees';
