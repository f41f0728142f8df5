export {
  FOCUS_DELAY_MS,
  NO_NEIGHBOURS,
  cellSelector,
  focusCellIn,
  gridMove,
  neighbourAfterRemove,
  reuseUnchanged,
  useFocusRequest,
  useNeighbours,
  wholeTextSelected,
} from './grid';
export type { GridMove, Neighbours } from './grid';
export { useWorkspaceWidth, widthClasses } from './workspace-width';
