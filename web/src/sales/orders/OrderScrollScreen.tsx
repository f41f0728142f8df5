// Order Scroll: the open orders at the counter, with counts per status.
import { PatientOrders } from './PatientOrders';

export default function OrderScrollScreen() {
  return <PatientOrders scroll />;
}
