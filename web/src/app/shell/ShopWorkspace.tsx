import { useCallback, useMemo } from 'react';
import { canOpen, firstModuleKey, type ModuleDescriptor } from '../../core/modules';
import { useAuth } from '../../core/session';
import { WorkspaceProvider } from '../../core/workspace';
import { MODULES_BY_KEY } from '../registry';
import { AppShell, type ShellSlots } from './AppShell';

/** The shop's workspace (registry, first module, the user's rights) around the shell. */
export function ShopWorkspace({ slots }: { slots?: ShellSlots }) {
  const { can } = useAuth();
  const allowed = useCallback((module: ModuleDescriptor) => canOpen(module, can), [can]);
  const initial = useMemo(() => firstModuleKey(can), [can]);
  return (
    <WorkspaceProvider modules={MODULES_BY_KEY} initial={initial} canOpen={allowed}>
      <AppShell slots={slots} />
    </WorkspaceProvider>
  );
}
