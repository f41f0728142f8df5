export {
  ensureLocalServer,
  isLocalServerAddress,
  LOCAL_SERVER_ID_KEY,
  shouldEnsureLocalServer,
  SLOW_START_MS,
} from './local-server';
export type { LocalServerStatus } from './local-server';
export { CHUNK_RELOAD_KEY, isStaleModuleError, pageReload, reloadForStaleModule, setPageReloader } from './stale-module';
export { ScreenErrorBoundary } from './ScreenErrorBoundary';
