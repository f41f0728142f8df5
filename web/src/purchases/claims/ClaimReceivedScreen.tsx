// "Claim Received": what suppliers give back on open claims.
import { ClaimSettle } from './ClaimSettle';

export default function ClaimReceivedScreen() {
  return <ClaimSettle mode="receive" />;
}
