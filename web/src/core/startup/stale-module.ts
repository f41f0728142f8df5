// A lazily loaded module of an older build that the server no longer has: reload the page
// to fetch the new build, at most once in 15 s per tab, so a broken deploy cannot loop.
import { sessionGet, sessionSet } from '../storage';

export const CHUNK_RELOAD_KEY = 'qv.chunkReloadAt';
const MIN_GAP_MS = 15_000;

const STALE_TEXTS = [
  'failed to fetch dynamically imported module',
  'importing a module script failed',
  'error loading dynamically imported module',
  'unable to preload css',
];

export function isStaleModuleError(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  const lower = text.toLowerCase();
  return STALE_TEXTS.some((t) => lower.includes(t));
}

/** Reloads the page; replaceable in tests. */
let reloadPage = (): void => window.location.reload();

export function setPageReloader(next: () => void): void {
  reloadPage = next;
}

export function pageReload(): void {
  reloadPage();
}

/** Reloads unless the last stale-module reload was less than 15 s ago; true when it reloads. */
export function reloadForStaleModule(): boolean {
  const last = Number(sessionGet(CHUNK_RELOAD_KEY));
  const then = Number.isFinite(last) ? last : 0;
  const now = Date.now();
  if (now - then < MIN_GAP_MS) return false;
  sessionSet(CHUNK_RELOAD_KEY, String(now));
  reloadPage();
  return true;
}
