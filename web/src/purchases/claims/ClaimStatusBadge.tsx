import { Badge } from '../../kit';
import { statusText, statusTone } from './claim-rules';

/** A claim's status in its tone: the underscore shown as a blank, or the word as stored. */
export function ClaimStatusBadge({ status, asStored }: { status: string; asStored?: boolean }) {
  return <Badge tone={statusTone(status)}>{asStored ? status : statusText(status)}</Badge>;
}
