import { LifeBuoy, RefreshCw, ServerOff, Wifi } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { lanUrl, resolveConnection, setConnectionMode } from '../../core/connection';
import { LOCAL_SERVER_UNAVAILABLE_EVENT, type LocalServerUnavailableDetail } from '../../core/http';
import { ConnectionSettings } from './ConnectionSettings';
import './connection.css';

export const GATE_TITLE = 'Local Server Unavailable';
export const GATE_NOTE =
  'Nothing can be saved or opened until the shop server answers again. Your data stays on the shop server - nothing is taken from the cloud instead.';

/** Codes that mean the shop's own server cannot be reached; others are left to the screens. */
const GATE_CODES = new Set(['LOCAL_SERVER_UNAVAILABLE', 'LOCAL_SERVER_TIMEOUT', 'BRIDGE_UNKNOWN_SHOP', 'SHOP_SERVER_REQUIRED']);

function reloadPage(): void {
  window.location.reload();
}

/** Blocks the whole page while the shop's server cannot be reached. */
export function LocalServerGate({ reload = reloadPage }: { reload?: () => void }) {
  const [message, setMessage] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [settings, setSettings] = useState(false);

  useEffect(() => {
    const onEvent = (event: Event) => {
      const detail = (event as CustomEvent<Partial<LocalServerUnavailableDetail> | null>).detail ?? {};
      const code = detail.code;
      if (code && !GATE_CODES.has(code)) return;
      setMessage(detail.message || GATE_TITLE);
    };
    window.addEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, onEvent);
    return () => window.removeEventListener(LOCAL_SERVER_UNAVAILABLE_EVENT, onEvent);
  }, []);

  const retry = useCallback(async () => {
    setChecking(true);
    try {
      const result = await resolveConnection(true);
      if (result !== 'unavailable') {
        setMessage(null);
        reload();
      }
    } finally {
      setChecking(false);
    }
  }, [reload]);

  if (message === null) return null;
  const hasLan = !!lanUrl().trim();

  return (
    <div className="lsg-backdrop">
      <div className="lsg-card" role="alertdialog" aria-modal="true" aria-labelledby="lsg-title">
        <ServerOff size={42} className="lsg-icon" aria-hidden="true" />
        <h2 id="lsg-title">{GATE_TITLE}</h2>
        <p>{message}</p>
        <p className="muted">{GATE_NOTE}</p>
        {settings ? (
          <ConnectionSettings onDone={() => void retry()} />
        ) : (
          <div className="lsg-actions">
            <button type="button" className="btn btn-primary" disabled={checking} onClick={() => void retry()}>
              <RefreshCw size={16} aria-hidden="true" /> {checking ? 'Checking…' : 'Retry'}
            </button>
            {hasLan ? (
              <button
                type="button"
                className="btn"
                disabled={checking}
                onClick={() => {
                  setConnectionMode('lan');
                  void retry();
                }}
              >
                <Wifi size={16} aria-hidden="true" /> Switch to shop Wi-Fi
              </button>
            ) : null}
            <button type="button" className="btn" onClick={() => setSettings(true)}>
              Connection settings
            </button>
            <a className="btn btn-ghost" href="tel:">
              <LifeBuoy size={16} aria-hidden="true" /> Contact administrator
            </a>
          </div>
        )}
      </div>
    </div>
  );
}
