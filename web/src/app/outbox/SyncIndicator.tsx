import { CloudOff, RefreshCw, TriangleAlert, Wifi } from 'lucide-react';
import { useState } from 'react';
import { useIsMobile } from '../../core/http';
import { syncChipState, useOutboxStatus } from '../../core/outbox';
import { cls } from '../../kit';
import { OutboxDialog } from './OutboxDialog';

const ICONS = { offline: CloudOff, refresh: RefreshCw, wifi: Wifi };

/** The offline-bills chip of the top bar and the mobile header; a click opens the outbox. */
export function SyncIndicator() {
  const status = useOutboxStatus();
  const mobile = useIsMobile();
  const [open, setOpen] = useState(false);
  const chip = syncChipState(status);
  const Icon = ICONS[chip.icon];
  if (mobile && chip.tone === 'plain') return null;
  return (
    <>
      <button
        type="button"
        className={cls('sync-chip', `sync-chip-${chip.tone}`)}
        title={chip.tooltip}
        aria-label={chip.tooltip}
        onClick={() => setOpen(true)}
      >
        <Icon size={14} className={chip.spinning ? 'spin' : undefined} aria-hidden />
        {mobile ? null : <span>{chip.text}</span>}
        {chip.warning ? <TriangleAlert size={14} className="sync-chip-warn" data-testid="storage-warning" aria-hidden /> : null}
      </button>
      {open ? <OutboxDialog onClose={() => setOpen(false)} /> : null}
    </>
  );
}
