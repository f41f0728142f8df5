// Before the desktop program closes or the user signs out, a cloud backup is taken when one is
// set up (on sign-out at most hourly). A failed backup is said plainly and the user may stay.
import { DatabaseBackup, LogOut } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { getInvoke, listenHost, runBeforeLeave, setBeforeLeave, type LeaveKind, type Unlisten } from '../core/bridge';
import { apiClient, errorMessage } from '../core/http';
import { useAuth } from '../core/session';
import { settingOrDefault } from '../core/records';
import { storageGet, storageSet } from '../core/storage';
import { Modal, Spinner } from '../kit';

/** Time of the last successful leave backup, milliseconds since the epoch. */
export const LEAVE_BACKUP_KEY = 'qv.backup.leave.last';
/** A sign-out within this time of the last leave backup takes none. */
export const LEAVE_BACKUP_GAP_MS = 3_600_000;
export const BACKUP_TIMEOUT_MS = 600_000;
export const DONE_SHOW_MS = 900;
export const CLOSE_REQUESTED_EVENT = 'qv-close-requested';

interface CloudBackupSettings {
  cloud_enabled?: boolean;
  drive_enabled?: boolean;
  drive_connected?: boolean;
}

interface CloudBackupResult {
  drive_status?: string | null;
  cloud_status?: string | null;
  drive_error?: string | null;
  cloud_error?: string | null;
}

type Phase = 'running' | 'done' | 'failed';
interface LeaveDialogState {
  kind: LeaveKind;
  phase: Phase;
  text: string;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Mounted while a session exists: installs the before-leave hook and answers the host's close request. */
export function LeaveGuard() {
  const { session, can } = useAuth();
  const [dialog, setDialog] = useState<LeaveDialogState | null>(null);
  const choose = useRef<((leave: boolean) => void) | null>(null);
  const running = useRef(new Set<LeaveKind>());

  useEffect(() => {
    const ask = (kind: LeaveKind, text: string) =>
      new Promise<boolean>((resolve) => {
        choose.current = resolve;
        setDialog({ kind, phase: 'failed', text });
      });

    const backUp = async (kind: LeaveKind): Promise<boolean> => {
      const company = session?.company;
      if (!company || !can(['backup.manage', 'settings.manage'])) return true;
      if (settingOrDefault(company.settings, 'backup_before_exit') === false) return true;
      if (kind === 'logout') {
        const last = Number(storageGet(LEAVE_BACKUP_KEY) ?? 0) || 0;
        if (Date.now() - last < LEAVE_BACKUP_GAP_MS) return true;
      }
      let settings: CloudBackupSettings | undefined;
      try {
        settings = (await apiClient.get<{ data?: CloudBackupSettings }>('/cloud-backup/settings')).data?.data;
      } catch {
        return true;
      }
      if (!settings?.cloud_enabled && !(settings?.drive_enabled && settings?.drive_connected)) return true;

      setDialog({ kind, phase: 'running', text: `Taking a backup before ${kind === 'exit' ? 'closing' : 'signing out'}…` });
      let result: CloudBackupResult;
      try {
        const response = await apiClient.post<{ data?: CloudBackupResult }>('/cloud-backup/run', undefined, {
          timeout: BACKUP_TIMEOUT_MS,
        });
        result = response.data?.data ?? {};
      } catch (failure) {
        return ask(kind, `Backup could not run: ${errorMessage(failure)}. It is marked PENDING.`);
      }
      if (result.drive_status !== 'failed' && result.cloud_status !== 'failed') {
        storageSet(LEAVE_BACKUP_KEY, String(Date.now()));
        setDialog({ kind, phase: 'done', text: 'Backup finished.' });
        await pause(DONE_SHOW_MS);
        setDialog(null);
        return true;
      }
      const reason = result.drive_error || result.cloud_error || 'unknown error';
      return ask(kind, `Backup could not finish: ${reason}. It is marked PENDING and will run again when the internet is back.`);
    };

    // One leave step at a time per kind: a second request while one runs goes no further.
    setBeforeLeave(async (kind) => {
      if (running.current.has(kind)) return false;
      running.current.add(kind);
      try {
        return await backUp(kind);
      } finally {
        running.current.delete(kind);
      }
    });
    return () => setBeforeLeave(null);
  }, [session, can]);

  useEffect(() => {
    let removed = false;
    let off: Unlisten | undefined;
    const registration = listenHost(CLOSE_REQUESTED_EVENT, () => {
      void (async () => {
        if (!(await runBeforeLeave('exit'))) return;
        try {
          await getInvoke()?.('app_exit');
        } catch {
          /* the host ends the program; nothing to do when it cannot */
        }
      })();
    })
      .then((remove) => {
        off = remove;
        if (removed) void off?.();
      })
      .catch(() => undefined);
    return () => {
      removed = true;
      void registration.then(() => off?.());
    };
  }, []);

  const answer = useCallback((leave: boolean) => {
    const resolve = choose.current;
    choose.current = null;
    setDialog(null);
    resolve?.(leave);
  }, []);

  if (!dialog) return null;
  const exit = dialog.kind === 'exit';
  const failed = dialog.phase === 'failed';
  return (
    <Modal
      open
      size="sm"
      title={exit ? 'Closing Quillmere' : 'Signing out'}
      onClose={() => {
        if (failed) answer(false);
      }}
      footer={
        failed ? (
          <>
            <button type="button" className="btn" onClick={() => answer(false)}>
              Stay
            </button>
            <button type="button" className="btn btn-primary" onClick={() => answer(true)}>
              <LogOut size={14} aria-hidden /> {exit ? 'Exit' : 'Sign out'} anyway
            </button>
          </>
        ) : (
          <span className="muted">{exit ? 'Please wait - closing again exits without waiting.' : 'Please wait…'}</span>
        )
      }
    >
      <p className="leave-text" role="status">
        {dialog.phase === 'running' ? <Spinner size={16} /> : <DatabaseBackup size={16} aria-hidden />} <span>{dialog.text}</span>
      </p>
    </Modal>
  );
}
