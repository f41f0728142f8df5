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

export interface ShellKeyHandlers {
  returnNoBill?: () => boolean;
  onHelp?: () => void;
  onCalculator?: () => void;
  onSearch?: () => void;
}

/** Runs the handler when there is one; no handler lets the key go on. */
const run = (handler?: () => void) => () => {
  if (!handler) return false;
  handler();
  return true;
};

/** The page-wide keys, registered in the application scope so a tab's own handler wins. */
export function ShellKeys({ returnNoBill, onHelp, onCalculator, onSearch }: ShellKeyHandlers) {
  useShortcut('returnNoBill', () => (returnNoBill ? returnNoBill() : false), { always: true });
  useShortcut('help', run(onHelp), { always: true });
  useShortcut('calculator', run(onCalculator), { always: true });
  useShortcut('search', run(onSearch));
  return (
    <>
      {OPENING_KEYS.map(([action, module, params]) => (
        <OpeningKey key={action} action={action} module={module} params={params} />
      ))}
    </>
  );
}
