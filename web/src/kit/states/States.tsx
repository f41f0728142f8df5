import { LoaderCircle } from 'lucide-react';
import type { ReactNode } from 'react';
import { errorMessage } from '../../core/http';

export function Spinner({ size = 14 }: { size?: number }) {
  return <LoaderCircle size={size} className="spin" role="img" aria-label="loading" />;
}

export function Loading({ label = 'Loading…' }: { label?: ReactNode }) {
  return (
    <div className="state" role="status">
      <Spinner /> <span>{label}</span>
    </div>
  );
}

export function Empty({ children = 'No records found.' }: { children?: ReactNode }) {
  return <div className="state state-empty">{children}</div>;
}

export function ErrorState({ error, onRetry }: { error: unknown; onRetry?: () => void }) {
  return (
    <div className="state state-error" role="alert">
      <span>{errorMessage(error)}</span>
      {onRetry ? (
        <button type="button" className="btn btn-sm" onClick={onRetry}>
          Retry
        </button>
      ) : null}
    </div>
  );
}
