import { useState } from 'react';
import { PageHeader, SubTabs } from '../../../kit';
import { AuditLogTable } from './AuditLogTable';
import { ImportLogTable } from './ImportLogTable';
import { LoginLogTable } from './LoginLogTable';

type LogTab = 'platform' | 'audit' | 'login' | 'import';

const TABS: readonly { value: LogTab; label: string }[] = [
  { value: 'platform', label: 'Platform audit' },
  { value: 'audit', label: 'All audit logs' },
  { value: 'login', label: 'Login logs' },
  { value: 'import', label: 'Import logs' },
];

/** The platform's audit trail, every shop's, the sign-in log and the import log. */
export default function Logs() {
  const [tab, setTab] = useState<LogTab>('platform');
  return (
    <section className="page sa-logs">
      <PageHeader title="Logs" sub={<SubTabs value={tab} onChange={setTab} items={TABS} />} />
      {/* A new key per tab: switching starts with empty filters on page 1. */}
      {tab === 'platform' ? <AuditLogTable key="platform" platform /> : null}
      {tab === 'audit' ? <AuditLogTable key="audit" platform={false} /> : null}
      {tab === 'login' ? <LoginLogTable /> : null}
      {tab === 'import' ? <ImportLogTable /> : null}
    </section>
  );
}
