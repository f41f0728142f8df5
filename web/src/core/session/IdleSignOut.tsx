import { Clock } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { apiClient } from '../http';
import { storageGet, storageSet } from '../storage';
import { useAuth } from './AuthProvider';

/** Time of the last user activity, shared by every page of the browser profile. */
export const LAST_ACTIVITY_KEY = 'qv.lastActivity';

const ACTIVITY_EVENTS = ['mousedown', 'keydown', 'touchstart', 'wheel'] as const;
const ACTIVE_WINDOW_MS = 60_000;
const MAX_KEEP_ALIVE_MS = 300_000;

function sharedActivity(): number | null {
  const value = Number(storageGet(LAST_ACTIVITY_KEY));
  // Missing, zero or unreadable: no word from other pages. Reading that as "now" would keep
  // the page signed in for ever whenever storage fails, so only a real time counts.
  return Number.isFinite(value) && value > 0 ? value : null;
}

function keepAlive(): void {
  apiClient.get('/auth/2fa').catch(() => {});
}

/** Signs the user out after the company's idle time, with a warning and a keep-alive. */
export function IdleSignOut() {
  const { session, logout } = useAuth();
  const limit = Math.max(0, Number(session?.security?.idle_timeout_minutes) || 0) * 60_000;
  const [secondsLeft, setSecondsLeft] = useState<number | null>(null);
  const localActivity = useRef(0);
  const logoutRef = useRef(logout);
  useEffect(() => {
    logoutRef.current = logout;
  }, [logout]);

  const markActive = () => {
    localActivity.current = Date.now();
    storageSet(LAST_ACTIVITY_KEY, String(localActivity.current));
  };

  useEffect(() => {
    if (!limit) {
      setSecondsLeft(null);
      return;
    }
    const warnFrom = Math.max(limit - 60_000, 0.8 * limit);
    const keepAliveEvery = Math.min(limit / 3, MAX_KEEP_ALIVE_MS);
    let lastKeepAlive = Date.now();
    const onActivity = () => {
      localActivity.current = Date.now();
      storageSet(LAST_ACTIVITY_KEY, String(localActivity.current));
    };
    onActivity();
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, { passive: true });
    const timer = setInterval(() => {
      const now = Date.now();
      const idle = now - Math.max(localActivity.current, sharedActivity() ?? 0);
      if (idle >= limit) {
        clearInterval(timer);
        setSecondsLeft(null);
        void logoutRef.current({ skipBackup: true });
        return;
      }
      setSecondsLeft(idle >= warnFrom ? Math.ceil((limit - idle) / 1000) : null);
      if (idle < ACTIVE_WINDOW_MS && now - lastKeepAlive > keepAliveEvery) {
        lastKeepAlive = now;
        keepAlive();
      }
    }, 1000);
    return () => {
      clearInterval(timer);
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity);
    };
  }, [limit]);

  if (secondsLeft === null) return null;
  return (
    <div className="alert alert-warn sec-idle" role="alertdialog" aria-live="assertive">
      <Clock size={16} aria-hidden="true" />
      <span>
        You will be signed out in <b>{secondsLeft}s</b> because of inactivity.
      </span>
      <button
        type="button"
        className="btn btn-primary btn-sm"
        onClick={() => {
          markActive();
          setSecondsLeft(null);
          keepAlive();
        }}
      >
        Stay signed in
      </button>
    </div>
  );
}
