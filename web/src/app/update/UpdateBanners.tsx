// The two update bars between the top bar and the workspace: the desktop host's own updater,
// and the web or Android version the Shop Server announces. Each shows only in its environment.
import { Download, RefreshCw, X } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { getInvoke, isDesktop, isNativeApp } from '../../core/bridge';
import { APP_VERSION, apiClient } from '../../core/http';
import {
  openAndroidPackage,
  reloadForUpdate,
  webUpdateFrom,
  type AppRelease,
  type UpdateInfo,
  type WebUpdate,
} from '../../core/update';

export const DESKTOP_FIRST_CHECK_MS = 8_000;
export const DESKTOP_CHECK_EVERY_MS = 21_600_000;
export const WEB_FIRST_CHECK_MS = 5_000;
export const WEB_CHECK_EVERY_MS = 1_800_000;

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

function Bar({ icon, children, onLater }: { icon: ReactNode; children: ReactNode; onLater: () => void }) {
  return (
    <div className="saas-banner" role="status">
      {icon}
      {children}
      <button type="button" className="icon-btn" title="Later" aria-label="Later" onClick={onLater}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

/** Offers the desktop host's update; inside the desktop host only. */
export function DesktopUpdateBanner() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [failure, setFailure] = useState('');
  const desktop = isDesktop();

  useEffect(() => {
    if (!desktop) return;
    let repeat: ReturnType<typeof setInterval> | undefined;
    const check = async () => {
      const invoke = getInvoke();
      if (!invoke) return;
      try {
        setUpdate((await invoke<UpdateInfo | null>('app_update_check')) ?? null);
      } catch {
        /* the next check may reach the release server */
      }
    };
    const first = setTimeout(() => {
      void check();
      repeat = setInterval(() => void check(), DESKTOP_CHECK_EVERY_MS);
    }, DESKTOP_FIRST_CHECK_MS);
    return () => {
      clearTimeout(first);
      if (repeat) clearInterval(repeat);
    };
  }, [desktop]);

  const install = useCallback(async () => {
    const invoke = getInvoke();
    if (!invoke) return;
    setInstalling(true);
    setFailure('');
    try {
      // A successful install ends the program and does not come back.
      const answer = await invoke<UpdateInfo | null>('app_update_install');
      if (answer == null) {
        // No update any more: forget it; the next check shows any newer one.
        setUpdate(null);
        setInstalling(false);
      }
    } catch (error) {
      setFailure(failureText(error));
      setInstalling(false);
    }
  }, []);

  if (!desktop || !update || dismissed) return null;
  return (
    <Bar icon={<Download size={16} aria-hidden />} onLater={() => setDismissed(true)}>
      <span>
        Quillmere <b>{update.version}</b> is available (you have {update.current}).{' '}
        {failure ? <span style={{ color: 'var(--red)' }}>Update failed: {failure}</span> : null}
      </span>
      <span className="grow" />
      <button type="button" className="btn btn-sm btn-primary" disabled={installing} onClick={() => void install()}>
        {installing ? 'Installing… the app restarts' : 'Install & restart'}
      </button>
    </Bar>
  );
}

/** Offers a newer web version, or inside the Android app a newer app; outside the desktop host only. */
export function WebUpdateBanner() {
  const [update, setUpdate] = useState<WebUpdate | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const desktop = isDesktop();

  useEffect(() => {
    if (desktop) return;
    let live = true;
    const check = async () => {
      try {
        const response = await apiClient.get<AppRelease>('/app/latest');
        if (live) setUpdate(webUpdateFrom(response.data, isNativeApp()));
      } catch {
        /* tried again later */
      }
    };
    const onFocus = () => void check();
    const first = setTimeout(onFocus, WEB_FIRST_CHECK_MS);
    const repeat = setInterval(onFocus, WEB_CHECK_EVERY_MS);
    window.addEventListener('focus', onFocus);
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(repeat);
      window.removeEventListener('focus', onFocus);
    };
  }, [desktop]);

  if (desktop || !update || dismissed) return null;
  const url = update.androidUrl;
  return (
    <Bar icon={<RefreshCw size={16} aria-hidden />} onLater={() => setDismissed(true)}>
      <span>
        Quillmere <b>{update.version}</b> is available (you have {APP_VERSION}).
        {url ? ' The new app downloads — open it to install.' : ''}
      </span>
      <span className="grow" />
      <button
        type="button"
        className="btn btn-sm btn-primary"
        onClick={() => void (url ? openAndroidPackage(url) : reloadForUpdate())}
      >
        {url ? 'Update app' : 'Reload to update'}
      </button>
    </Bar>
  );
}

/** Both bars, for the shell's update slot. */
export function UpdateBanners() {
  return (
    <>
      <DesktopUpdateBanner />
      <WebUpdateBanner />
    </>
  );
}
