// Newer versions of the program: the desktop host's own updater, and the web and Android
// versions the Shop Server announces.
import { androidBridge } from '../bridge';
import { APP_VERSION } from '../http';

/** The desktop host's answer to `app_update_check`; null when no update exists. */
export interface UpdateInfo {
  version: string;
  current: string;
  notes?: string | null;
}

/** The bare body of GET /app/latest. */
export interface AppRelease {
  /** The Android app's version. */
  version?: string | null;
  files?: { android?: string | null } | null;
  web_version?: string | null;
}

/** A newer web or Android version; an Android package has its download address. */
export interface WebUpdate {
  version: string;
  androidUrl?: string;
}

function parts(version: string): number[] {
  const split = version.split('.');
  return [0, 1, 2].map((i) => {
    const n = Number.parseInt(split[i] ?? '', 10);
    return Number.isFinite(n) ? n : 0;
  });
}

/** True when a is newer than b by its first three numbers. */
export function isNewerVersion(a: string, b: string): boolean {
  const left = parts(a);
  const right = parts(b);
  for (let i = 0; i < 3; i++) if (left[i] !== right[i]) return left[i] > right[i];
  return false;
}

/** The update the release offers this page: the Android package inside the app, else the web version. */
export function webUpdateFrom(release: AppRelease | null | undefined, inAndroidApp: boolean, current = APP_VERSION): WebUpdate | null {
  if (!release) return null;
  if (inAndroidApp) {
    const url = release.files?.android;
    return release.version && url && isNewerVersion(release.version, current) ? { version: release.version, androidUrl: url } : null;
  }
  const web = release.web_version;
  return web && web !== current && isNewerVersion(web, current) ? { version: web } : null;
}

/** Opens the Android package's address through the wrapper's browser plugin, else as a system window. */
export async function openAndroidPackage(url: string): Promise<void> {
  const browser = androidBridge()?.plugins?.Browser;
  if (browser && typeof browser.open === 'function') {
    await browser.open({ url });
    return;
  }
  window.open(url, '_system');
}

/** The page reload, kept apart so that it can be replaced where a page cannot reload. */
export const pageReload = { reload: (): void => window.location.reload() };

/** Asks every service worker of the page to update, then reloads the page. */
export async function reloadForUpdate(): Promise<void> {
  try {
    const registrations = (await navigator.serviceWorker?.getRegistrations?.()) ?? [];
    await Promise.all(registrations.map((r) => r.update().catch(() => undefined)));
  } catch {
    /* no service workers here: a reload is enough */
  }
  pageReload.reload();
}
