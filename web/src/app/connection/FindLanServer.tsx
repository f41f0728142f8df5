import { Search } from 'lucide-react';
import { useState } from 'react';
import { getInvoke } from '../../core/bridge';

export const NO_SERVER_FOUND_TEXT = 'No server found on this network (ports 786, 80, 8080, 8000).';

interface FoundServer {
  url: string;
  name: string;
  version?: string;
  server_id?: string;
}

function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** Inside the desktop host: asks the host to look for Shop Servers on this computer's network. */
export function FindLanServer({ onPick }: { onPick: (url: string) => void }) {
  const [searching, setSearching] = useState(false);
  const [found, setFound] = useState<FoundServer[] | null>(null);
  const [error, setError] = useState('');

  const search = async () => {
    const invoke = getInvoke();
    if (!invoke) return;
    setSearching(true);
    setError('');
    setFound(null);
    try {
      const answer = await invoke<FoundServer[]>('lan_discover');
      setFound(Array.isArray(answer) ? answer : []);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSearching(false);
    }
  };

  return (
    <div className="lan-find">
      <button type="button" className="btn btn-sm" disabled={searching} onClick={() => void search()}>
        <Search size={14} aria-hidden="true" /> {searching ? 'Searching the network…' : 'Find LAN server'}
      </button>
      {error ? <div className="lan-find-error">{error}</div> : null}
      {found && found.length === 0 ? <div className="muted small">{NO_SERVER_FOUND_TEXT}</div> : null}
      {found && found.length > 0 ? (
        <ul className="lan-find-list">
          {found.map((server, index) => (
            <li key={`${server.url}-${index}`}>
              <button type="button" className="link-btn" onClick={() => onPick(server.url)}>
                {`${server.name} - ${server.url}${server.version ? ` (v${server.version})` : ''}`}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
