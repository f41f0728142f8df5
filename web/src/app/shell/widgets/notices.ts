// Rules of the bell and the banners, apart from their components.
import { storageGetJson, storageSetJson } from '../../../core/storage';

export interface Notification {
  id: number | string;
  title: string;
  body?: string | null;
  type?: string | null;
  created_at?: string | null;
  read_at?: string | null;
}

export type AnnouncementLevel = 'info' | 'success' | 'warning' | 'danger';

export interface Announcement {
  id: number | string;
  level?: AnnouncementLevel | string | null;
  title: string;
  body?: string | null;
}

export const DISMISSED_KEY = 'qv.announcements.dismissed';
export const DISMISSED_LIMIT = 200;

/** The badge text of an unread count: "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

export function unreadCount(list: readonly Notification[]): number {
  return list.filter((n) => !n.read_at).length;
}

/** The ids dismissed on this device (unreadable storage: none). */
export function dismissedIds(): string[] {
  const stored = storageGetJson<unknown>(DISMISSED_KEY);
  return Array.isArray(stored) ? stored.map(String) : [];
}

/** Adds an id to the dismissed list, keeping the last 200; answers the new list. */
export function dismissAnnouncement(id: number | string): string[] {
  const next = [...dismissedIds().filter((d) => d !== String(id)), String(id)].slice(-DISMISSED_LIMIT);
  storageSetJson(DISMISSED_KEY, next);
  return next;
}

export const LEVELS: readonly AnnouncementLevel[] = ['info', 'success', 'warning', 'danger'];

export function levelOf(value: unknown): AnnouncementLevel {
  return LEVELS.includes(value as AnnouncementLevel) ? (value as AnnouncementLevel) : 'info';
}
