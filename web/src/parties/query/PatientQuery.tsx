import { PartyQuery } from './PartyQuery';

export default function PatientQuery() {
  return <PartyQuery kind="patient" />;
}
