export * from './tabs';
export * from './WorkspaceProvider';
export { TabStrip, DEFAULT_QUICK } from './TabStrip';
export { WorkspaceView, WorkspaceChromeContext } from './WorkspaceView';
export type { WorkspaceChrome } from './WorkspaceView';
export { useOutsidePress } from './outside-press';
