import { useState } from 'react';
import { Combobox, PageHeader, SubTabs } from '../../kit';
import { ADMIN_BASE } from '../api';
import { ReceivedBackupsTab } from './ReceivedBackupsTab';
import { SyncKeysTab } from './SyncKeysTab';
import './backups.css';

type Tab = 'keys' | 'received';
const TABS = [
  { value: 'keys' as const, label: 'Sync keys' },
  { value: 'received' as const, label: 'Backups received' },
];

/** Sync keys with which shop servers send their backups here, and the backups they sent. */
export default function CloudBackups() {
  const [tab, setTab] = useState<Tab>('keys');
  const [shop, setShop] = useState<{ id: number; name: string } | null>(null);

  return (
    <section className="page sa-cloud">
      <PageHeader title="Cloud Backups" sub={<SubTabs<Tab> value={tab} items={TABS} onChange={setTab} />}>
        <Combobox<{ id: number; name: string }>
          className="bk-shop-picker"
          path={`${ADMIN_BASE}/companies`}
          value={shop?.id ?? null}
          valueLabel={shop?.name ?? null}
          placeholder="All shops"
          aria-label="Shop"
          allowClear
          onChange={(id, option) => setShop(id === null || !option ? null : { id: Number(id), name: option.label })}
        />
      </PageHeader>
      {tab === 'keys' ? <SyncKeysTab companyId={shop?.id} /> : <ReceivedBackupsTab companyId={shop?.id} />}
    </section>
  );
}
