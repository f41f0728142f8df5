// "Patients": medical records linked to a customer and a doctor; the medical details only for
// holders of patients.medical (the Shop Server withholds them from everyone else).
import { Lock } from 'lucide-react';
import { useMemo } from 'react';
import { useAuth } from '../../core/session';
import { MasterCrud } from '../../kit';
import { patientColumns } from './party-columns';
import { PATIENT_FIELDS } from './party-fields';
import '../parties.css';

export default function PatientsScreen() {
  const { can } = useAuth();
  const medical = can('patients.medical');
  const columns = useMemo(() => patientColumns(medical), [medical]);
  return (
    <MasterCrud
      title="Patients"
      entity="Patient"
      path="/patients"
      fields={PATIENT_FIELDS}
      columns={columns}
      managePermission="masters.manage"
      sub={
        medical ? undefined : (
          <span className="party-lock-note">
            <Lock size={13} /> Medical details hidden (needs patients.medical)
          </span>
        )
      }
    />
  );
}
