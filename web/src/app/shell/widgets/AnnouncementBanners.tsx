import { AlertTriangle, CheckCircle2, Info, OctagonX, X } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../../core/data';
import { dismissAnnouncement, dismissedIds, levelOf, type Announcement, type AnnouncementLevel } from './notices';

const ICONS: Record<AnnouncementLevel, typeof Info> = {
  info: Info,
  success: CheckCircle2,
  warning: AlertTriangle,
  danger: OctagonX,
};

/** The maker's announcements not dismissed on this device, one banner each. */
export function AnnouncementBanners() {
  const query = useList<{ data?: Announcement[] }>('/announcements', null, { staleTime: 300_000, refetchInterval: 600_000 });
  const [dismissed, setDismissed] = useState<string[]>(dismissedIds);
  const list = (Array.isArray(query.data?.data) ? query.data.data : []).filter((a) => !dismissed.includes(String(a.id)));
  if (list.length === 0) return null;
  return (
    <div className="saas-banners">
      {list.map((a) => {
        const level = levelOf(a.level);
        const Icon = ICONS[level];
        return (
          <div key={a.id} className={`saas-banner saas-banner-${level}`} role="status">
            <Icon size={16} aria-hidden="true" />
            <span className="saas-banner-text">
              <b>{a.title}</b> {a.body}
            </span>
            <button
              type="button"
              className="icon-btn"
              title="Dismiss"
              aria-label={`Dismiss announcement ${a.title}`}
              onClick={() => setDismissed(dismissAnnouncement(a.id))}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
