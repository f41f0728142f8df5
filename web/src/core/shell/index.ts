export * from './menu';
export * from './compat';
export { useMenuTree } from './menu-tree';
