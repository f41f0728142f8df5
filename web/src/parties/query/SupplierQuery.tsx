import { PartyQuery } from './PartyQuery';

export default function SupplierQuery() {
  return <PartyQuery kind="supplier" />;
}
