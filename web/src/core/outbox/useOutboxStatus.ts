import { useEffect, useState } from 'react';
import { onOutboxChange, outboxCounts } from './outbox';
import { outboxSyncing } from './sync';
import { storagePersistent, VOLATILE_STORAGE_WARNING } from './persistence';

export interface OutboxStatusView {
  online: boolean;
  pending: number;
  failed: number;
  syncing: boolean;
  /** Bills wait on this device while its storage may not outlive the browser. */
  volatile?: boolean;
}

const COUNT_EVERY_MS = 10_000;

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

/** The outbox as the top bar shows it: online flag, counts of this shop and branch, run state. */
export function useOutboxStatus(): OutboxStatusView {
  const [view, setView] = useState<OutboxStatusView>(() => ({
    online: browserOnline(),
    pending: 0,
    failed: 0,
    syncing: outboxSyncing(),
  }));
  useEffect(() => {
    let alive = true;
    // Reads may finish out of order: only the latest one issued is shown.
    let latest = 0;
    const read = () => {
      const mine = ++latest;
      const syncing = outboxSyncing();
      outboxCounts()
        .then(async (counts) => {
          const volatile = counts.pending + counts.failed > 0 && !(await storagePersistent());
          if (alive && mine === latest) setView((v) => ({ ...v, ...counts, syncing, volatile }));
        })
        .catch(() => alive && mine === latest && setView((v) => ({ ...v, syncing })));
    };
    const online = () => setView((v) => ({ ...v, online: true }));
    const offline = () => setView((v) => ({ ...v, online: false }));
    read();
    const off = onOutboxChange(read);
    const timer = setInterval(read, COUNT_EVERY_MS);
    window.addEventListener('online', online);
    window.addEventListener('offline', offline);
    return () => {
      alive = false;
      off();
      clearInterval(timer);
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offline);
    };
  }, []);
  return view;
}

/** The chip's text, colour state and tooltip (with the storage warning while it applies). */
export function syncChipState(view: OutboxStatusView): {
  text: string;
  tone: 'offline' | 'failed' | 'pending' | 'plain';
  icon: 'offline' | 'refresh' | 'wifi';
  spinning: boolean;
  tooltip: string;
  warning: string | null;
} {
  const warning = view.volatile ? VOLATILE_STORAGE_WARNING : null;
  const counts = `${view.online ? 'Online' : 'Offline'} · ${view.pending} pending, ${view.failed} failed offline bills`;
  const tooltip = warning ? `${counts}\n${warning}` : counts;
  let text = 'Online';
  if (!view.online) text = 'Offline';
  else if (view.pending > 0) text = `Sync ${view.pending}`;
  else if (view.failed > 0) text = `${view.failed} failed`;
  const tone = !view.online ? 'offline' : view.failed > 0 ? 'failed' : view.pending > 0 ? 'pending' : 'plain';
  const icon = !view.online ? 'offline' : view.pending > 0 || view.syncing ? 'refresh' : 'wifi';
  return { text, tone, icon, spinning: view.online && view.syncing, tooltip, warning };
}
