// "Customers": the paying parties of bills, with their type filter and balance.
import { useState } from 'react';
import { CUSTOMER_TYPES } from '../../core/records';
import { humanize } from '../../kit';
import { CUSTOMER_COLUMNS } from './party-columns';
import { CUSTOMER_FIELDS } from './party-fields';
import { PartyMaster } from './PartyMaster';
import '../parties.css';

export default function CustomersScreen() {
  const [type, setType] = useState('');
  return (
    <PartyMaster
      title="Customers"
      entity="Customer"
      path="/customers"
      partyType="customer"
      fields={CUSTOMER_FIELDS}
      columns={CUSTOMER_COLUMNS}
      extraParams={type ? { type } : undefined}
      filters={
        <select className="input party-type-filter" aria-label="Customer type" value={type} onChange={(e) => setType(e.target.value)}>
          <option value="">All types</option>
          {CUSTOMER_TYPES.map((t) => (
            <option key={t} value={t}>
              {humanize(t)}
            </option>
          ))}
        </select>
      }
    />
  );
}
