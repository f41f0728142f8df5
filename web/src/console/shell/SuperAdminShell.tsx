import { useMemo } from 'react';
import { useAuth } from '../../core/session';
import { WorkspaceProvider } from '../../core/workspace';
import { abilitiesKey, canOpenFor } from '../abilities';
import { CONSOLE_MODULES_BY_KEY, SA_TABS_KEY } from '../registry';
import { ConsoleLayout } from './ConsoleLayout';
import '../console.css';

/** The console's root: its own registry, tabs and ability test around the console layout. */
export function SuperAdminShell() {
  const { session } = useAuth();
  const abilities = session?.platform_abilities;
  const key = abilitiesKey(abilities);
  // Rebuilt only when the abilities' content changes, not on every new session object.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const canOpen = useMemo(() => canOpenFor(abilities), [key]);
  return (
    <WorkspaceProvider modules={CONSOLE_MODULES_BY_KEY} initial="sa-dashboard" canOpen={canOpen} storageKey={SA_TABS_KEY}>
      <ConsoleLayout />
    </WorkspaceProvider>
  );
}
