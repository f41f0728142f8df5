import { useQueryClient } from '@tanstack/react-query';
import { Bell, CheckCheck } from 'lucide-react';
import { useCallback, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../../core/data';
import { apiClient, errorMessage } from '../../../core/http';
import { useOutsidePress } from '../../../core/workspace';
import { formatDateTime, useToast } from '../../../kit';
import { badgeText, unreadCount, type Notification } from './notices';

const PATH = '/notifications';
const PARAMS = { per_page: 20 };
const REFRESH_MS = 60_000;

/** The bell in the top bar with its drop-down list of the user's notifications. */
export function NotificationBell() {
  const client = useQueryClient();
  const toast = useToast();
  const query = useList<{ data?: Notification[] }>(PATH, PARAMS, { refetchInterval: REFRESH_MS });
  const list = Array.isArray(query.data?.data) ? query.data.data : [];
  const unread = unreadCount(list);
  const [shown, setShown] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setShown(false), []);
  useOutsidePress(boxRef, shown, close);

  const post = async (path: string) => {
    try {
      await apiClient.post(path);
    } catch (failure) {
      toast.error(errorMessage(failure));
    }
    await invalidatePrefixes(client, PATH);
  };

  return (
    <div className="open-screens" ref={boxRef}>
      <button
        type="button"
        className="btn btn-sm btn-ghost bell"
        aria-label={`Notifications (${unread} unread)`}
        aria-expanded={shown}
        onClick={() => setShown((s) => !s)}
      >
        <Bell size={16} aria-hidden="true" />
        {unread > 0 ? <span className="bell-badge">{badgeText(unread)}</span> : null}
      </button>
      {shown ? (
        <div className="menu-pop menu-pop-right notif-panel" role="dialog" aria-label="Notifications">
          <div className="notif-head">
            <span className="grow">Notifications</span>
            <button type="button" className="btn btn-sm btn-ghost" disabled={unread === 0} onClick={() => void post(`${PATH}/read-all`)}>
              <CheckCheck size={14} aria-hidden="true" /> Mark all read
            </button>
          </div>
          <div className="notif-list">
            {query.isPending ? (
              <p className="state">Loading…</p>
            ) : query.isError ? (
              <p className="state state-error">{errorMessage(query.error)}</p>
            ) : list.length === 0 ? (
              <p className="state state-empty">No notifications.</p>
            ) : (
              list.map((n) => (
                <div
                  key={n.id}
                  className={n.read_at ? 'notif' : 'notif unread'}
                  role="button"
                  tabIndex={0}
                  aria-label={n.read_at ? n.title : `${n.title} (unread)`}
                  onClick={() => {
                    if (!n.read_at) void post(`${PATH}/${String(n.id)}/read`);
                  }}
                  onKeyDown={(e) => {
                    if ((e.key === 'Enter' || e.key === ' ') && !n.read_at) void post(`${PATH}/${String(n.id)}/read`);
                  }}
                >
                  <div className="notif-title">{n.title}</div>
                  {n.body ? <div className="notif-body">{n.body}</div> : null}
                  <div className="notif-time">{`${formatDateTime(n.created_at)} · ${(n.type ?? '').replace(/_/g, ' ')}`}</div>
                </div>
              ))
            )}
          </div>
        </div>
      ) : null}
    </div>
  );
}
