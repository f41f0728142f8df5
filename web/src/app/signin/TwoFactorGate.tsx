import { LogOut, ShieldCheck } from 'lucide-react';
import { useAuth } from '../../core/session';
import { TwoFactorSetup } from '../../kit';

/** Holds the user here until the two-step set-up the company requires is done. */
export function TwoFactorGate() {
  const { session, refresh, logout } = useAuth();
  const companyName = session?.company?.name || 'Your company';
  return (
    <div className="sec-gate">
      <div className="card">
        <h2 className="card-title">
          <ShieldCheck size={18} aria-hidden="true" /> Set up two-factor authentication
        </h2>
        <p className="muted">
          {companyName} requires two-factor authentication for every user. Set it up now to continue.
        </p>
        <TwoFactorSetup who={session?.user?.email ?? ''} onEnabled={() => void refresh().catch(() => {})} />
        <button type="button" className="btn" onClick={() => void logout()}>
          <LogOut size={14} aria-hidden="true" /> Sign out
        </button>
      </div>
    </div>
  );
}
