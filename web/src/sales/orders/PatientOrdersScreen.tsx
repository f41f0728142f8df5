// Patient Orders: every order, filtered by status.
import { PatientOrders } from './PatientOrders';

export default function PatientOrdersScreen() {
  return <PatientOrders />;
}
