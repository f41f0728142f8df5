// Which screens a figure may open, and the click handler that opens one with its parameters.
import { useCallback } from 'react';
import { useWorkspace, type TabParams } from '../../core/workspace';

export interface ModuleLinks {
  allowed: (key: string) => boolean;
  /** A click handler opening the module, or undefined when the user may not open it. */
  linkTo: (key: string, params?: TabParams) => (() => void) | undefined;
  open: ReturnType<typeof useWorkspace>['open'];
}

export function useModuleLinks(): ModuleLinks {
  const { modules, canOpen, open } = useWorkspace();
  const allowed = useCallback(
    (key: string) => {
      const module = modules[key];
      return !!module && canOpen(module);
    },
    [modules, canOpen],
  );
  const linkTo = useCallback(
    (key: string, params?: TabParams) => (allowed(key) ? () => open(key, params) : undefined),
    [allowed, open],
  );
  return { allowed, linkTo, open };
}
