// "Small Masters": nineteen short lists (states, areas, routes, reasons…) under sub-tabs.
import { useEffect, useMemo, useState } from 'react';
import { useTab } from '../../core/workspace';
import { MasterCrud, SubTabs } from '../../kit';
import { mutedWhenInactive } from './master-cells';
import { LOOKUP_TYPES, lookupColumns, lookupFields, lookupPath, lookupTypeOf, shortLabel } from './lookup-types';
import { STATUS_COLUMN } from './status-column';
import './lookup-masters.css';

const TABS = LOOKUP_TYPES.map((t) => ({ value: t.type, label: shortLabel(t.label) }));

export default function LookupMastersScreen() {
  const { params, nonce } = useTab();
  const [type, setType] = useState(() => lookupTypeOf(params.type).type);
  const wanted = params.type;
  useEffect(() => {
    if (wanted !== undefined && wanted !== null) setType(lookupTypeOf(wanted).type);
  }, [wanted, nonce]);

  const t = lookupTypeOf(type);
  const fields = useMemo(() => lookupFields(t), [t]);
  const columns = useMemo(() => [...lookupColumns(t), STATUS_COLUMN], [t]);
  return (
    <MasterCrud
      // A new type is a new list: paging, search, selection and any open form start afresh.
      key={t.type}
      title={t.label}
      sub={
        <div className="lookup-tabs">
          <SubTabs value={t.type} onChange={setType} items={TABS} />
        </div>
      }
      entity={shortLabel(t.label)}
      path={lookupPath(t)}
      fields={fields}
      columns={columns}
      managePermission="masters.manage"
      formSize="md"
      rowClassName={mutedWhenInactive}
    />
  );
}
