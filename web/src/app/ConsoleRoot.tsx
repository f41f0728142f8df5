import { LogOut } from 'lucide-react';
import { useAuth } from '../core/session';

/** The maker's console, loaded only for platform staff. */
export default function ConsoleRoot() {
  const { session, logout } = useAuth();
  return (
    <div className="shop-frame">
      <header className="shop-frame-bar">
        <b>Super Admin</b>
        <span className="grow" />
        <span className="shop-frame-user">{session?.user?.name}</span>
        <button type="button" className="btn btn-sm" onClick={() => void logout()}>
          <LogOut size={14} aria-hidden="true" /> Logout
        </button>
      </header>
    </div>
  );
}
