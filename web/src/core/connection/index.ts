export { clearConnectionCache, lastConnection, onConnectionChange } from './cache';
export {
  CONN_MODE_KEY,
  CONNECTION_MODES,
  connectionMode,
  lanUrl,
  setConnectionMode,
  setLanUrl,
} from './mode';
export type { ConnectionMode, ConnectionModeInfo } from './mode';
export {
  connectionAddress,
  installConnection,
  LAN_PING_TIMEOUT_MS,
  pingLan,
  requestsUseSavedServer,
  RESOLUTION_TTL_MS,
  resolveConnection,
  useConnectionStatus,
} from './resolver';
export type { ResolvedConnection } from '../http';
