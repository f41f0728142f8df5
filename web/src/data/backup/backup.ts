// The rules of the cloud backup screen: labels, the days-and-copies arithmetic, the space
// estimate, and "Back up now" with its re-read when the answer is lost.
import { errorMessage, isNetworkError } from '../../core/http';
import { backupSizeText, toNumber, type BadgeTone } from '../../kit';

/** The settings as GET /cloud-backup/settings answers them (secrets only as flags). */
export interface CloudBackupSettings {
  cloud_enabled?: boolean;
  cloud_url?: string | null;
  cloud_key_set?: boolean;
  drive_available?: boolean;
  drive_enabled?: boolean;
  drive_connected?: boolean;
  drive_email?: string | null;
  frequency_minutes?: number | null;
  frequencies?: number[];
  encrypt?: boolean;
  encryption_password_set?: boolean;
  keep?: number | null;
  last_run_at?: string | null;
}

/** One backup run, newest first in GET /cloud-backup/runs. */
export interface BackupRun {
  id?: number;
  started_at: string;
  trigger?: string;
  kind?: string;
  size?: number | string | null;
  cloud_status?: string | null;
  drive_status?: string | null;
  cloud_error?: string | null;
  drive_error?: string | null;
}

export interface DriveDeviceCode {
  verification_url?: string;
  user_code?: string;
  interval?: number;
}

export const BACKUP_NOW_TIMEOUT_MS = 600_000;
export const RUNNING_REREAD_MS = 5_000;
export const BACKUP_DONE_TEXT = 'Backup finished - see the last runs below';
const FIFTEEN_GB = 15 * 1024 ** 3;

/** "Every 30 minutes", "Every 1 hour", "Every 1.67 hours" (two decimals at most), "Once a day". */
export function frequencyLabel(minutes: unknown): string {
  const m = toNumber(minutes);
  if (m < 60) return `Every ${m} minutes`;
  if (m < 1440) return `Every ${Number((m / 60).toFixed(2))} hour${m > 60 ? 's' : ''}`;
  return 'Once a day';
}

/** A run's destination status as a badge tone. */
export function runTone(status: string | null | undefined): BadgeTone {
  if (status === 'ok') return 'green';
  if (status === 'failed') return 'red';
  return 'gray';
}

export function backupsPerDay(frequency: unknown): number {
  const f = toNumber(frequency);
  return f > 0 ? Math.max(1, Math.round(1440 / f)) : 1;
}

/** The days the kept copies cover, as the days field shows them. */
export function daysShown(keep: unknown, frequency: unknown): number {
  return Math.max(1, Math.round(toNumber(keep) / backupsPerDay(frequency)));
}

/** The copies kept for a typed number of days: at most 365 whatever the frequency. */
export function keepForDays(days: unknown, frequency: unknown): number {
  return Math.min(365, Math.max(1, Math.round(toNumber(days) * backupsPerDay(frequency))));
}

/** The space estimate line from the size of the newest sized run. */
export function spaceEstimate(runs: readonly BackupRun[], days: number, frequency: unknown): string {
  const size = toNumber(runs.find((r) => toNumber(r.size) > 0)?.size);
  if (size <= 0) return 'The space estimate appears after the first backup.';
  const perDay = backupsPerDay(frequency);
  const copies = days * perDay;
  const holds = Math.floor(FIFTEEN_GB / size / perDay);
  const recommended = Math.min(365, Math.max(7, Math.floor((0.8 * FIFTEEN_GB) / size / perDay)));
  return (
    `One backup is about ${backupSizeText(size)}: ${days} days = ${copies} copies ≈ ${backupSizeText(copies * size)}. ` +
    `A free 15 GB Google Drive holds about ${holds} days at this frequency (recommended: ${recommended} days, leaving room for growth).`
  );
}

/** Only an https: address is opened or linked (any other scheme could run in the page). */
export function isHttpsUrl(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

/** Seconds between Drive polls: the server's interval, at least 5. */
export function pollSeconds(interval: unknown): number {
  return Math.max(5, toNumber(interval) || 5);
}

export const runFailed = (run: BackupRun) => run.cloud_status === 'failed' || run.drive_status === 'failed';
const runRunning = (run: BackupRun) => run.cloud_status === 'running' || run.drive_status === 'running';
/** The run's error as the "Error" column shows it: the cloud's, else Drive's. */
export const runError = (run: BackupRun) => run.cloud_error || run.drive_error || '';

function sameRun(a: BackupRun, b: BackupRun): boolean {
  return a.id !== undefined && b.id !== undefined ? a.id === b.id : a.started_at === b.started_at;
}

function startedAfter(run: BackupRun, known: BackupRun | null): boolean {
  if (!known) return true;
  const a = Date.parse(run.started_at);
  const b = Date.parse(known.started_at);
  if (a !== b) return a > b;
  return run.id !== undefined && known.id !== undefined && run.id > known.id;
}

export type BackupOutcome = { ok: true; text: string } | { ok: false; text: string };

function outcomeOf(run: BackupRun): BackupOutcome {
  return runFailed(run) ? { ok: false, text: runError(run) || 'The backup failed.' } : { ok: true, text: BACKUP_DONE_TEXT };
}

export interface BackupNowDeps {
  post: () => Promise<BackupRun | undefined>;
  listRuns: () => Promise<readonly BackupRun[]>;
  sleep: (ms: number) => Promise<void>;
  /** True once the screen is gone: the re-reads stop. */
  stopped?: () => boolean;
}

/**
 * "Back up now". Without any HTTP answer the runs are read again: a run started after the
 * newest known at the click is this backup (re-read every 5 s while running) and shows its
 * outcome; without such a run the request's error stands.
 */
export async function backUpNow(deps: BackupNowDeps, newestKnown: BackupRun | null): Promise<BackupOutcome> {
  let answered: BackupRun | undefined;
  try {
    answered = await deps.post();
  } catch (failure) {
    if (!isNetworkError(failure)) return { ok: false, text: errorMessage(failure) };
    let run: BackupRun | undefined;
    try {
      run = (await deps.listRuns()).find((r) => startedAfter(r, newestKnown));
      while (run && runRunning(run) && !deps.stopped?.()) {
        await deps.sleep(RUNNING_REREAD_MS);
        const current: BackupRun = run;
        run = (await deps.listRuns()).find((r) => sameRun(r, current)) ?? run;
      }
    } catch {
      run = undefined;
    }
    if (!run || runRunning(run)) return { ok: false, text: errorMessage(failure) };
    return outcomeOf(run);
  }
  return answered ? outcomeOf(answered) : { ok: true, text: BACKUP_DONE_TEXT };
}
