import { useConnectionStatus } from '../../core/connection';
import { Badge } from '../../kit';

/** How the server is reached, for the top bar and the sign-in page; nothing for the cloud. */
export function ConnectionChip() {
  const status = useConnectionStatus();
  if (!status || status === 'cloud') return null;
  if (status === 'unavailable') {
    return (
      <Badge tone="red" title="Server connection">
        Server unavailable
      </Badge>
    );
  }
  return (
    <Badge tone="green" title="Server connection">
      {status === 'lan' ? 'Local server' : 'Remote shop server'}
    </Badge>
  );
}
