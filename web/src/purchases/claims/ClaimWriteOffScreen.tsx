// "Write Off / Settle Claim": what suppliers will not pay on open claims.
import { ClaimSettle } from './ClaimSettle';

export default function ClaimWriteOffScreen() {
  return <ClaimSettle mode="writeoff" />;
}
