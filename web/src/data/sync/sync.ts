// The daily sync's rules: which program a tab works for, which profile a card uses, the
// profile switches and the uploader command shown with a new token.
import type { Id, ImportJob, ImportProfile, IsoDateTime } from '../../core/records';
import { IMPORT_SOURCES, serverOrigin } from '../imports/import-api';

export const SYNC_PROGRAMS = IMPORT_SOURCES;

/** The tab's `software` when it is one of the four programs, else `samarth`. */
export function syncProgram(param: unknown): string {
  return typeof param === 'string' && SYNC_PROGRAMS.some((p) => p.key === param) ? param : 'samarth';
}

export interface SyncToken {
  id: Id;
  name: string;
  token_hint: string;
  user?: { name?: string | null } | null;
  last_used_at?: IsoDateTime | null;
  revoked_at?: IsoDateTime | null;
}

export type LastSync = Pick<
  ImportJob,
  'type' | 'status' | 'created_at' | 'trigger' | 'batch_code' | 'imported_rows' | 'updated_rows' | 'failed_rows'
>;

export interface SyncStatus {
  profiles?: ImportProfile[];
  last_syncs?: LastSync[] | Record<string, LastSync | null>;
  tokens?: SyncToken[];
  inbox_path?: string | null;
}

/** The latest sync of a type, from a list of jobs or an object keyed by type. */
export function lastSyncOf(status: SyncStatus | null | undefined, type: string): LastSync | null {
  const all = status?.last_syncs;
  if (Array.isArray(all)) return all.find((j) => j?.type === type) ?? null;
  if (all && typeof all === 'object') return all[type] ?? null;
  return null;
}

/** A card's profile: of that type and program, the one used last (text order); never used ones last. */
export function cardProfile(profiles: readonly ImportProfile[] | null | undefined, type: string, program: string): ImportProfile | null {
  const mine = (profiles ?? []).filter((p) => p.type === type && p.source === program);
  const used = (p: ImportProfile) => (typeof p.last_used_at === 'string' ? p.last_used_at : '');
  const sorted = [...mine].sort((a, b) => {
    const x = used(a);
    const y = used(b);
    if (x === y) return 0;
    if (!x) return 1;
    if (!y) return -1;
    return x < y ? 1 : -1;
  });
  return sorted[0] ?? null;
}

export type ProfileSwitch = 'auto_commit' | 'apply_updates';

export const profileFlag = (p: ImportProfile, flag: ProfileSwitch): boolean => p.options?.[flag] === true;

/** Only turning "Apply updates" on asks first. */
export const switchAsks = (flag: ProfileSwitch, next: boolean): boolean => flag === 'apply_updates' && next;

/** PUT /import-profiles/{id}: the options with both switches as booleans, the changed one set. */
export function profileSwitchBody(p: ImportProfile, flag: ProfileSwitch, next: boolean) {
  return {
    name: p.name,
    mapping: p.mapping ?? {},
    options: { ...(p.options ?? {}), auto_commit: profileFlag(p, 'auto_commit'), apply_updates: profileFlag(p, 'apply_updates'), [flag]: next },
  };
}

/** "{name}" with " · auto-commit" and " · applies updates" when on. */
export function profileLine(p: ImportProfile): string {
  return `${p.name}${profileFlag(p, 'auto_commit') ? ' · auto-commit' : ''}${profileFlag(p, 'apply_updates') ? ' · applies updates' : ''}`;
}

export const mappedFields = (p: ImportProfile): number =>
  Object.values(p.mapping ?? {}).filter((v) => typeof v === 'string' && v !== '').length;

/** The one-line command that posts an export with a sync token. */
export function uploaderCommand(token: string, software: string, origin: string = serverOrigin()): string {
  return `curl -H "X-Sync-Token: ${token}" -F software=${software} -F type=stock_snapshot -F file=@stock.xlsx ${origin}/api/v1/samarth/upload`;
}
