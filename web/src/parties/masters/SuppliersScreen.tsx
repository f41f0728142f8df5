// "Suppliers", with the maker's catalogue suppliers the shop may adopt.
import { SUPPLIER_COLUMNS } from './party-columns';
import { SUPPLIER_FIELDS } from './party-fields';
import { PartyMaster } from './PartyMaster';
import '../parties.css';

export default function SuppliersScreen() {
  return (
    <PartyMaster
      title="Suppliers"
      entity="Supplier"
      path="/suppliers"
      partyType="supplier"
      fields={SUPPLIER_FIELDS}
      columns={SUPPLIER_COLUMNS}
      catalog
    />
  );
}
