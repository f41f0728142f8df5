import { ShieldAlert, Undo2 } from 'lucide-react';
import { isImpersonating, impersonatedCompany, leaveImpersonation, useAuth } from '../../core/session';

/** Red strip while a console user works inside a shop. */
export function ImpersonationBanner() {
  const { session, logout } = useAuth();
  if (!isImpersonating()) return null;
  const company = session?.company?.name || impersonatedCompany() || 'this company';
  const giveBack = async () => {
    try {
      await logout();
    } catch {
      /* whatever the sign-out gave, the console session comes back */
    }
    leaveImpersonation();
  };
  return (
    <div className="banner banner-danger" role="alert">
      <ShieldAlert size={16} aria-hidden="true" />
      <span className="grow">
        Logged in as <b>{company}</b> by Super Admin - every action is audited.
      </span>
      <button type="button" className="btn btn-sm" onClick={() => void giveBack()}>
        <Undo2 size={14} aria-hidden="true" /> Return to Super Admin
      </button>
    </div>
  );
}
