// Inside the desktop host, before the first render: make sure the Shop Server installed on
// this computer runs when the page is set to use it (or is not set to anything else).
import { getInvoke } from '../bridge';
import { normalizeServerUrl } from '../http';
import { LAN_KEY, SERVER_KEY, storageGet, storageRemove, storageSet } from '../storage';

export const LOCAL_SERVER_ID_KEY = 'qv.localServer.id';
export const SLOW_START_MS = 900;
export const LOCAL_SERVER_WAIT_SECS = 45;

/** What the host answers about the local Shop Server. */
export interface LocalServerStatus {
  status: 'running' | 'stopped' | 'not_installed' | 'started' | 'failed';
  url?: string | null;
  server_id?: string | null;
  version?: string | null;
  message?: string | null;
}

const LOCAL_ADDRESS = /^https?:\/\/(localhost|127\.0\.0\.1)(:\d+)?$/i;

export function isLocalServerAddress(text: string | null | undefined): boolean {
  return LOCAL_ADDRESS.test(normalizeServerUrl(text));
}

export function shouldEnsureLocalServer(): boolean {
  const server = storageGet(SERVER_KEY);
  if (server) return isLocalServerAddress(server);
  const lan = storageGet(LAN_KEY);
  return !lan || isLocalServerAddress(lan);
}

/**
 * Asks the host to check (and start) the local Shop Server. The slow-start callback runs
 * only when the answer takes longer than 900 ms. Never fails: a refused call gives nothing.
 */
export async function ensureLocalServer(onSlowStart: () => void): Promise<LocalServerStatus | undefined> {
  const invoke = getInvoke();
  if (!invoke || !shouldEnsureLocalServer()) return undefined;
  const timer = setTimeout(onSlowStart, SLOW_START_MS);
  let answer: LocalServerStatus | undefined;
  try {
    answer = await invoke<LocalServerStatus>('local_server_ensure', {
      expected: storageGet(LOCAL_SERVER_ID_KEY),
      waitSecs: LOCAL_SERVER_WAIT_SECS,
    });
  } catch {
    answer = undefined;
  } finally {
    clearTimeout(timer);
  }
  if (answer && (answer.status === 'running' || answer.status === 'started') && answer.url) {
    if (answer.server_id) storageSet(LOCAL_SERVER_ID_KEY, answer.server_id);
    const stored = storageGet(SERVER_KEY);
    const replace =
      !stored ||
      (isLocalServerAddress(stored) && normalizeServerUrl(stored) !== normalizeServerUrl(answer.url));
    if (replace) {
      const url = normalizeServerUrl(answer.url);
      if (url) storageSet(SERVER_KEY, url);
      else storageRemove(SERVER_KEY);
    }
  }
  return answer;
}
