// "Doctors": prescribers named on bills and prescriptions.
import { MasterCrud } from '../../kit';
import { DOCTOR_COLUMNS, mutedUnlessActive } from './party-columns';
import { DOCTOR_FIELDS } from './party-fields';
import '../parties.css';

export default function DoctorsScreen() {
  return (
    <MasterCrud
      title="Doctors"
      entity="Doctor"
      path="/doctors"
      fields={DOCTOR_FIELDS}
      columns={DOCTOR_COLUMNS}
      managePermission="masters.manage"
      rowClassName={mutedUnlessActive}
    />
  );
}
