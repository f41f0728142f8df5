// Rules of the platform backups and the cloud sync keys: labels, tones and the lost answer of a long run.
import { isNetworkError } from '../../core/http';
import type { BadgeTone } from '../../kit';

export type BackupType = 'database' | 'files' | 'full' | 'company_archive';

export interface PlatformBackup {
  id: number;
  created_at: string;
  type: BackupType | string;
  status: 'running' | 'done' | 'failed' | string;
  size?: number | string | null;
  company_id?: number | null;
  path?: string | null;
  checksum?: string | null;
  error?: string | null;
}

export interface SyncKey {
  id: number;
  company_id: number;
  company?: { name?: string | null } | null;
  name: string;
  key_hint?: string | null;
  last_used_at?: string | null;
  created_at: string;
}

export interface ReceivedBackup {
  id: number;
  created_at: string;
  company_id: number;
  company?: { name?: string | null } | null;
  filename: string;
  source?: string | null;
  size?: number | string | null;
}

/** The kinds a staff member may start by hand; company archives come from deletions. */
export const RUNNABLE_TYPES: readonly { value: BackupType; label: string }[] = [
  { value: 'database', label: 'Database' },
  { value: 'full', label: 'Full (database + files)' },
  { value: 'files', label: 'Files only' },
];

/** A database backup copies the whole store: allow minutes, not the client's usual minute. */
export const BACKUP_TIMEOUT_MS = 600_000;

/** "company_archive" reads "company archive". */
export const backupTypeText = (type: string | null | undefined): string => (type ?? '').replace(/_/g, ' ');

export const backupTypeTone = (type: string | null | undefined): BadgeTone => (type === 'company_archive' ? 'purple' : 'blue');

/** The status word for the badge: a backup still running reads as pending. */
export const backupStatusShown = (status: string | null | undefined): string => (status === 'running' ? 'pending' : (status ?? ''));

export const backupRowClass = (row: Pick<PlatformBackup, 'status'>): string | undefined =>
  row.status === 'failed' ? 'row-error' : undefined;

/** The part of a key the list may show: its last characters after an ellipsis. */
export const keyHintText = (hint: string | null | undefined): string => `…${hint ?? ''}`;

export const shopName = (row: { company?: { name?: string | null } | null; company_id?: number | null }): string =>
  row.company?.name || (row.company_id ? `#${row.company_id}` : '');

/**
 * Awaits a long write whose answer may be lost on the way (time-out, dropped connection) while
 * the server carries on: such a loss resolves with no body instead of failing; an HTTP error
 * answer still fails.
 */
export async function answerOrLost<T>(request: Promise<{ data: T }>): Promise<{ data: T | undefined }> {
  try {
    return await request;
  } catch (error) {
    if (isNetworkError(error)) return { data: undefined };
    throw error;
  }
}
