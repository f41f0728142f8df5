export type { ApiError, Envelope, PagedList, ResolvedConnection } from './types';
export {
  apiClient,
  fetchBlob,
  filenameFromDisposition,
  LOCAL_SERVER_UNAVAILABLE_EVENT,
  LOCAL_SERVER_UNAVAILABLE_MESSAGE,
  raiseLocalServerUnavailable,
  setSetupRequiredHandler,
  setUnauthorizedHandler,
} from './client';
export type { LocalServerUnavailableDetail } from './client';
export { currentRelayAdapter, resolveConnection, setConnectionResolver, setRelayAdapter } from './connection';
export {
  APP_VERSION,
  clientPlatform,
  deviceId,
  deviceName,
  headerSafe,
  storedPairing,
  stripShortcutHints,
  useIsMobile,
} from './device';
export type { ClientPlatform, RelayPairing } from './device';
export { errorMessage, httpStatus, isNetworkError, isUnreachable, validationErrors, NO_ANSWER_TEXT, FORBIDDEN_TEXT } from './errors';
export { apiBaseUrl, normalizeServerUrl } from './server-url';
export { answeredFailure, requestHeaders, requestUri, settleAnswer, unavailableFailure } from './transport';
export type { PreparedRequest, RequestAdapter, TransportResponse } from './transport';
export { isNativeApp } from '../bridge';
