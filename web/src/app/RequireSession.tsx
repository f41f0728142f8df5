// The loading lines of the start and the gate of the signed-in routes. They stay in the entry
// module: the signed-in root behind them is loaded only once a session exists.
import type { ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth } from '../core/session';
import { Loading } from '../kit';

/** A centred loading line. */
export function BootLine({ label }: { label?: string }) {
  return (
    <div className="boot">
      <Loading label={label} />
    </div>
  );
}

/** While the session loads, a loading line; signed in, the children; else the sign-in page. */
export function RequireSession({ children }: { children?: ReactNode }) {
  const { session, loading } = useAuth();
  if (loading) return <BootLine label="Starting Quillmere…" />;
  if (!session) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
