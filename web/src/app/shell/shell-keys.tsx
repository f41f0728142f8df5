import { useShortcut } from '../../kit';
import { useWorkspace } from '../../core/workspace';

/** Keyboard actions that open a screen, with the tab parameters they pass. */
export const OPENING_KEYS: readonly [action: string, module: string, params?: Record<string, unknown>][] = [
  ['newMaster', 'items', { mode: 'new' }],
  ['ledger', 'ledger'],
  ['stock', 'stock'],
  ['purchaseHistory', 'purchase-history'],
  ['purchaseOrder', 'purchase-orders'],
  ['salesHistory', 'sales-history'],
  ['reports', 'reports'],
  ['printerSettings', 'settings', { section: 'printer' }],
];

function OpeningKey({ action, module, params }: { action: string; module: string; params?: Record<string, unknown> }) {
  const { open } = useWorkspace();
  useShortcut(action, () => open(module, params));
  return null;
}

/** The page-wide keys, registered in the application scope so a tab's own handler wins. */
export function ShellKeys({ returnNoBill }: { returnNoBill?: () => boolean }) {
  useShortcut('returnNoBill', () => (returnNoBill ? returnNoBill() : false), { always: true });
  return (
    <>
      {OPENING_KEYS.map(([action, module, params]) => (
        <OpeningKey key={action} action={action} module={module} params={params} />
      ))}
    </>
  );
}
