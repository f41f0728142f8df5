import { PartyQuery } from './PartyQuery';

export default function CompanyQuery() {
  return <PartyQuery kind="company" />;
}
